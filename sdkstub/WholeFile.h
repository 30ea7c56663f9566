#pragma once
// Reads a small file whole without the C++ streams: the stand-in and the
// benchmark's probe are DLLs loaded into Quillet.exe, and the statically
// linked stream machinery would keep a TLS slot there after they unload.
#include <windows.h>

#include <string>

namespace standin {

// The file's bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char chunk[4096];
    for (DWORD read = 0; ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0;) text.append(chunk, read);
    CloseHandle(file);
    return text;
}

}  // namespace standin
