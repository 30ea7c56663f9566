#pragma once
// The one owner of a handle from CreateFileW.
#include <windows.h>

#include <string>
#include <utility>

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(FileHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }
    // False when closing failed, which can be the first word of a failed
    // write.
    bool Close() {
        if (!IsOpen()) return true;
        return ::CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE)) != 0;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// Opens an existing file or folder entry, never following a link at its end.
inline FileHandle OpenExisting(const std::wstring& path, DWORD access, DWORD share, DWORD flags = 0) {
    return FileHandle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Marks the open file for deletion: it goes when its last handle closes.
inline bool MarkForDeletion(const FileHandle& file) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof(disposition)) != 0;
}
