#include "ui/DroppedData.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "comkit/ComPtr.h"
#include "convert/ConvertFile.h"
#include "convert/RecordingFolder.h"
#include "ui/DropListBox.h"
#include "ui/ReceivedFiles.h"

namespace {

// Owns what a GetData call handed out.
class Medium {
public:
    Medium() = default;
    ~Medium() {
        if (m_medium.tymed != TYMED_NULL) ::ReleaseStgMedium(&m_medium);
    }
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;

    STGMEDIUM* Receive() { return &m_medium; }
    const STGMEDIUM& get() const { return m_medium; }

private:
    STGMEDIUM m_medium{};
};

// Locks a global memory block while it lives.
class GlobalLockHold {
public:
    explicit GlobalLockHold(HGLOBAL memory)
        : m_memory(memory), m_data(memory ? ::GlobalLock(memory) : nullptr), m_size(memory ? ::GlobalSize(memory) : 0) {}
    ~GlobalLockHold() {
        if (m_data) ::GlobalUnlock(m_memory);
    }
    GlobalLockHold(const GlobalLockHold&) = delete;
    GlobalLockHold& operator=(const GlobalLockHold&) = delete;

    const BYTE* data() const { return static_cast<const BYTE*>(m_data); }
    size_t size() const { return m_data ? m_size : 0; }

private:
    HGLOBAL m_memory;
    void* m_data;
    size_t m_size;
};

CLIPFORMAT Format(const wchar_t* name) { return static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(name)); }

FORMATETC FormatOf(CLIPFORMAT format, LONG index, DWORD tymed) {
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, index, tymed};
}

HRESULT GetGlobal(IDataObject* data, CLIPFORMAT format, Medium* medium) {
    FORMATETC wanted = FormatOf(format, -1, TYMED_HGLOBAL);
    const HRESULT hr = data->GetData(&wanted, medium->Receive());
    if (FAILED(hr)) return hr;
    if (medium->get().tymed != TYMED_HGLOBAL || !medium->get().hGlobal) return DV_E_TYMED;
    return S_OK;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The recordings directly inside folder, in name order.
std::vector<std::wstring> RecordingsInFolder(const std::wstring& folder) {
    std::vector<std::wstring> paths;
    ListRecordingsIn(folder, &paths);
    return paths;
}

bool HoldsRecordingByName(const std::vector<std::wstring>& names) {
    for (const std::wstring& name : names) {
        if (IsFolder(name)) {
            if (!RecordingsInFolder(name).empty()) return true;
        } else if (IsConvertibleName(name)) {
            return true;
        }
    }
    return false;
}

ContentReader StreamReader(IStream* stream) {
    // Some sources hand out a stream that was read before.
    const LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return [stream](BYTE* buffer, ULONG capacity, ULONG* read) -> HRESULT {
        *read = 0;
        const HRESULT hr = stream->Read(buffer, capacity, read);
        return FAILED(hr) ? hr : S_OK;
    };
}

ContentReader MemoryReader(const GlobalLockHold& memory) {
    return [&memory, offset = size_t{0}](BYTE* buffer, ULONG capacity, ULONG* read) mutable -> HRESULT {
        const size_t left = memory.size() - offset;
        *read = static_cast<ULONG>(std::min<size_t>(left, capacity));
        std::memcpy(buffer, memory.data() + offset, *read);
        offset += *read;
        return S_OK;
    };
}

HRESULT GetContents(IDataObject* data, LONG index, Medium* medium) {
    FORMATETC wanted = FormatOf(Format(CFSTR_FILECONTENTS), index, TYMED_ISTREAM | TYMED_HGLOBAL);
    return data->GetData(&wanted, medium->Receive());
}

}  // namespace

std::vector<std::wstring> DroppedNames(HDROP hDrop) {
    std::vector<std::wstring> names;
    const UINT count = ::DragQueryFileW(hDrop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) names.push_back(CDropListBox::DroppedName(hDrop, i));
    return names;
}

bool ReadDroppedNames(IDataObject* data, std::vector<std::wstring>* names) {
    names->clear();
    Medium medium;
    if (FAILED(GetGlobal(data, CF_HDROP, &medium))) return false;
    // A block too small to be a DROPFILES would be read past its end.
    if (::GlobalSize(medium.get().hGlobal) < sizeof(DROPFILES)) return false;
    *names = DroppedNames(static_cast<HDROP>(medium.get().hGlobal));
    return true;
}

bool ReadVirtualFiles(IDataObject* data, std::vector<VirtualFile>* files) {
    files->clear();
    Medium medium;
    if (FAILED(GetGlobal(data, Format(CFSTR_FILEDESCRIPTORW), &medium))) return false;
    const GlobalLockHold block(medium.get().hGlobal);
    const size_t header = offsetof(FILEGROUPDESCRIPTORW, fgd);
    if (block.size() < header) return false;
    const auto* group = reinterpret_cast<const FILEGROUPDESCRIPTORW*>(block.data());
    // The count comes from outside: only entries that are really there.
    const size_t entries = std::min<size_t>(group->cItems, (block.size() - header) / sizeof(FILEDESCRIPTORW));
    for (size_t i = 0; i < entries; ++i) {
        const FILEDESCRIPTORW& entry = group->fgd[i];
        VirtualFile file;
        file.name.assign(entry.cFileName, wcsnlen(entry.cFileName, MAX_PATH));
        if (entry.dwFlags & FD_FILESIZE)
            file.size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        file.folder = (entry.dwFlags & FD_ATTRIBUTES) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        files->push_back(std::move(file));
    }
    return true;
}

std::vector<std::wstring> ResolveDroppedNames(const std::vector<std::wstring>& names) {
    std::vector<std::wstring> resolved;
    for (const std::wstring& name : names) {
        if (!IsFolder(name)) {
            resolved.push_back(name);
            continue;
        }
        for (std::wstring& path : RecordingsInFolder(name)) resolved.push_back(std::move(path));
    }
    return resolved;
}

std::wstring RecordingName(const VirtualFile& file) {
    if (file.folder) return std::wstring();
    std::wstring name = LastNamePart(file.name);
    return IsConvertibleName(name) ? name : std::wstring();
}

bool HoldsRecordings(IDataObject* data) {
    std::vector<VirtualFile> files;
    if (ReadVirtualFiles(data, &files))
        return std::any_of(files.begin(), files.end(), [](const VirtualFile& file) { return !RecordingName(file).empty(); });
    std::vector<std::wstring> names;
    return ReadDroppedNames(data, &names) && HoldsRecordingByName(names);
}

HRESULT ReceiveVirtualFile(IDataObject* data, LONG index, size_t fileCount, const VirtualFile& file,
                           const std::wstring& folder, const std::wstring& name, std::wstring* path) {
    Medium medium;
    HRESULT hr = GetContents(data, index, &medium);
    if (FAILED(hr) && fileCount == 1) hr = GetContents(data, -1, &medium);
    if (FAILED(hr)) return hr;
    const STGMEDIUM& contents = medium.get();
    if (contents.tymed == TYMED_ISTREAM && contents.pstm)
        return WriteReceivedFile(folder, name, StreamReader(contents.pstm), file.size, path);
    if (contents.tymed == TYMED_HGLOBAL && contents.hGlobal) {
        const GlobalLockHold memory(contents.hGlobal);
        if (!memory.data()) return E_OUTOFMEMORY;
        // The block may be larger than the file: the descriptor's size counts.
        return WriteReceivedFile(folder, name, MemoryReader(memory), file.size, path);
    }
    return DV_E_TYMED;
}
