#include "app/StandardStream.h"

#include <string>

namespace {

bool IsRedirected(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                          nullptr);
    return bytes;
}

// The handle the starter gave is the one to use: both are read once, before
// the process attaches to a console, which may put its own in their place.
HANDLE GivenHandle(DWORD which) {
    static const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    static const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    return which == STD_OUTPUT_HANDLE ? output : error;
}

// The process attaches once; a second attempt would fail for being attached.
bool AttachedToParentConsole() {
    static const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
    return attached;
}

}  // namespace

StandardStream::StandardStream(DWORD which) {
    const HANDLE given = GivenHandle(which);
    const bool attached = AttachedToParentConsole();
    if (IsRedirected(given)) {
        m_target = given;
    } else if (attached) {
        m_console = FileHandle(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (m_console.IsOpen()) m_target = m_console.Get();
    }
    DWORD mode = 0;
    m_isConsole = m_target && ::GetConsoleMode(m_target, &mode);
}

void StandardStream::WriteLine(const std::wstring& line) const {
    if (!m_target) return;
    const std::wstring text = line + L"\r\n";
    DWORD written = 0;
    if (m_isConsole) {
        ::WriteConsoleW(m_target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = Utf8(text);
    ::WriteFile(m_target, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
