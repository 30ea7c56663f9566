#pragma once
// A data object as a drag source or the clipboard offers it: files by name
// (CF_HDROP), virtual files (a descriptor and their contents, in a stream or
// in global memory), both, or neither. Written by hand: a call it does not
// expect is recorded, and the test fails on it.
#include <windows.h>
#include <objidl.h>

#include <string>
#include <vector>

namespace ui_testing {

enum class Storage { Stream, Global };

struct OfferedFile {
    std::wstring name;  // the descriptor's name; cut to 260 characters without an end
    std::string bytes;
    Storage storage = Storage::Stream;
    bool sizeGiven = true;
    // The descriptor claims this many bytes more than there are.
    unsigned long sizeBeyond = 0;
    // The stream fails after half the bytes.
    bool failsMidway = false;
    bool folder = false;
};

struct Offer {
    bool hasDrop = false;
    std::vector<std::wstring> dropNames;
    bool hasVirtualFiles = false;
    std::vector<OfferedFile> files;
    // The contents are served only without an index (lindex -1), as Wine's
    // clipboard does after OleFlushClipboard; otherwise only with one.
    bool contentsWithoutIndexOnly = false;
    // Tolerates what the system's clipboard asks besides GetData.
    bool forClipboard = false;
};

// A new data object with one reference, which the caller owns.
IDataObject* MakeDataObject(const Offer& offer, std::vector<std::string>* unexpectedCalls);

}  // namespace ui_testing
