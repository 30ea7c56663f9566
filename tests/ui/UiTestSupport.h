#pragma once
// What the window tests share: a browser stand-in registered in the test
// prefix's registry, and reading controls as they stand on screen.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/harness/TestPaths.h"

namespace ui_testing {

// Sets the default value of HKEY_CLASSES_ROOT\keyName (creating the key)
// and puts back what was there, or removes what it created, on destruction.
// The test prefix's Wine keeps no per-user classes, so the machine-wide
// classes are the ones the shell reads.
class ScopedClassesValue {
public:
    ScopedClassesValue(const std::wstring& keyName, const std::wstring& value);
    ~ScopedClassesValue();
    ScopedClassesValue(const ScopedClassesValue&) = delete;
    ScopedClassesValue& operator=(const ScopedClassesValue&) = delete;

private:
    std::wstring m_keyName;
    std::optional<std::wstring> m_previous;
    // The first key of the path that did not exist before; removed again.
    std::wstring m_createdRoot;
};

// url_recorder.exe registered as the program that opens http addresses, and
// the record file it writes to.
class BrowserRecorder {
public:
    BrowserRecorder();
    ~BrowserRecorder();
    // The command that runs the recorder on "%1".
    static std::wstring RecorderCommand();
    // The addresses recorded so far, once at least count arrived (or after
    // timeoutMs, with what there is).
    std::vector<std::wstring> WaitForOpened(size_t count, DWORD timeoutMs);
    std::vector<std::wstring> Opened();

private:
    testing_support::ScratchDir m_scratch;
    std::wstring m_recordPath;
    ScopedClassesValue m_httpCommand;
};

}  // namespace ui_testing
