#include "ui/ReceivedFiles.h"

#include <shlobj.h>

#include <utility>
#include <vector>

#include "convert/FileHandle.h"
#include "convert/RecordingFolder.h"

namespace {

constexpr ULONG kCopyChunk = 64 * 1024;

bool IsRefusedCharacter(wchar_t c) {
    return c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'/' || c == L'\\' ||
           c == L'|' || c == L'?' || c == L'*';
}

// A file of its own in folder that nothing else names; removed again
// unless Keep() was called.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::wstring& folder) {
        wchar_t path[MAX_PATH] = {};
        if (::GetTempFileNameW(folder.c_str(), L"rcv", 0, path)) m_path = path;
    }
    ~TemporaryFile() {
        if (!m_path.empty()) ::DeleteFileW(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::wstring& path() const { return m_path; }
    void Keep() { m_path.clear(); }

private:
    std::wstring m_path;
};

HRESULT LastErrorResult() {
    const DWORD error = ::GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

HRESULT EnsureFolder(const std::wstring& folder) {
    const int result = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS) return S_OK;
    return HRESULT_FROM_WIN32(static_cast<DWORD>(result));
}

HRESULT CopyContents(HANDLE file, const ContentReader& read, std::optional<uint64_t> size) {
    std::vector<BYTE> buffer(kCopyChunk);
    uint64_t written = 0;
    for (;;) {
        ULONG capacity = kCopyChunk;
        if (size && *size - written < capacity) capacity = static_cast<ULONG>(*size - written);
        if (size && capacity == 0) break;
        ULONG got = 0;
        const HRESULT hr = read(buffer.data(), capacity, &got);
        if (FAILED(hr)) return hr;
        if (got == 0) break;
        if (got > capacity) return E_UNEXPECTED;
        DWORD put = 0;
        if (!::WriteFile(file, buffer.data(), got, &put, nullptr) || put != got) return LastErrorResult();
        written += got;
    }
    // Short contents are a failed transfer, not a smaller recording.
    if (size && written != *size) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    return S_OK;
}

// Moves the finished file to name, or to the first free numbered name,
// without ever replacing a file.
HRESULT MoveToFreeName(const std::wstring& from, const std::wstring& folder, const std::wstring& name,
                       std::wstring* path) {
    for (unsigned number = 1; number <= kMaxNumberedName; ++number) {
        const std::wstring candidate = folder + L"\\" + NumberedName(name, number);
        if (::MoveFileExW(from.c_str(), candidate.c_str(), MOVEFILE_WRITE_THROUGH)) {
            *path = candidate;
            return S_OK;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return HRESULT_FROM_WIN32(error);
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

}  // namespace

std::wstring LastNamePart(const std::wstring& name) {
    const size_t separator = name.find_last_of(L"\\/:");
    std::wstring part = separator == std::wstring::npos ? name : name.substr(separator + 1);
    while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.pop_back();
    return part;
}

bool IsSafeReceivedName(const std::wstring& name) {
    if (name.empty() || name.size() > kMaxReceivedNameLength) return false;
    if (name.back() == L'.' || name.back() == L' ') return false;
    for (wchar_t c : name)
        if (IsRefusedCharacter(c)) return false;
    return !IsDeviceName(name);
}

std::wstring NumberedName(const std::wstring& name, unsigned number) {
    if (number <= 1) return name;
    const size_t dot = name.rfind(L'.');
    const size_t stemEnd = dot == std::wstring::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stemEnd) + L" (" + std::to_wstring(number) + L")" + name.substr(stemEnd);
}

HRESULT WriteReceivedFile(const std::wstring& folder, const std::wstring& name, const ContentReader& read,
                          std::optional<uint64_t> size, std::wstring* path) {
    path->clear();
    if (!IsSafeReceivedName(name)) return E_INVALIDARG;
    HRESULT hr = EnsureFolder(folder);
    if (FAILED(hr)) return hr;
    TemporaryFile temporary(folder);
    if (temporary.path().empty()) return LastErrorResult();
    {
        FileHandle file(::CreateFileW(temporary.path().c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsOpen()) return LastErrorResult();
        hr = CopyContents(file.Get(), read, size);
        if (FAILED(hr)) return hr;
        if (!::FlushFileBuffers(file.Get()) || !file.Close()) return LastErrorResult();
    }
    hr = MoveToFreeName(temporary.path(), folder, name, path);
    if (SUCCEEDED(hr)) temporary.Keep();
    return hr;
}
