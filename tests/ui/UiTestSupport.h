#pragma once
// What the window tests share: registry associations of the test prefix.
#include <windows.h>

#include <optional>
#include <string>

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

// The command line that runs the harness's url_recorder.exe on "%1", as
// the registry gives it for an association.
std::wstring RecorderCommand();

}  // namespace ui_testing
