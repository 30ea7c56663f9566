#pragma once
// Where a run that nobody watches writes its lines, standard error for what
// went wrong and standard output for its progress: the handle the starter
// gave when it was redirected, otherwise the console of the process that
// started it, when that has one; otherwise nowhere, and the exit code alone
// tells.
#include <windows.h>

#include <string>

#include "convert/FileHandle.h"

class StandardStream {
public:
    // which: STD_ERROR_HANDLE or STD_OUTPUT_HANDLE. Attaches the process to
    // its parent's console, when there is one, so that the console's Ctrl+C,
    // Ctrl+Break and close reach this run too.
    explicit StandardStream(DWORD which);
    StandardStream(const StandardStream&) = delete;
    StandardStream& operator=(const StandardStream&) = delete;

    // False when no line can reach anyone.
    bool CanWrite() const { return m_target != nullptr; }
    // The line and a line break, in one write: UTF-16 to a console, UTF-8
    // anywhere else. Nothing is buffered here, so a reader never sees part
    // of a line.
    void WriteLine(const std::wstring& line) const;

private:
    FileHandle m_console;      // the parent's console screen, when opened here
    HANDLE m_target = nullptr;  // not owned when it is the redirected handle
    bool m_isConsole = false;
};
