#pragma once
// What a drop or the clipboard hands over, read from its data object: names
// of files and folders (CF_HDROP), or virtual files, whose names come from
// CFSTR_FILEDESCRIPTORW and whose contents come through CFSTR_FILECONTENTS.
#include <windows.h>
#include <objidl.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One entry of a file descriptor. Its name comes from outside: nothing may
// take it as a path.
struct VirtualFile {
    std::wstring name;
    std::optional<uint64_t> size;  // when the descriptor gives one
    bool folder = false;
};

// Every name of a drop, in its order, each read in full.
std::vector<std::wstring> DroppedNames(HDROP hDrop);
// The CF_HDROP names of data; false when it offers none.
bool ReadDroppedNames(IDataObject* data, std::vector<std::wstring>* names);
// The descriptor entries of data; false when it offers none.
bool ReadVirtualFiles(IDataObject* data, std::vector<VirtualFile>* files);

// A dropped name as the file list takes it: a folder gives the recordings
// directly inside it, in name order; any other name stands for itself.
std::vector<std::wstring> ResolveDroppedNames(const std::vector<std::wstring>& names);

// True when data holds a recording by its name: a virtual file or a file,
// or a folder with one directly inside it.
bool HoldsRecordings(IDataObject* data);

// The name a virtual file's recording is received under (see
// ReceivedFiles.h); empty when the entry is no recording by its name.
std::wstring RecordingName(const VirtualFile& file);

// Writes virtual file index of data into folder as name (see
// WriteReceivedFile). A source that holds one file may serve its contents
// only without an index (Wine after OleFlushClipboard): then it is asked
// again that way.
HRESULT ReceiveVirtualFile(IDataObject* data, LONG index, size_t fileCount, const VirtualFile& file,
                           const std::wstring& folder, const std::wstring& name, std::wstring* path);
