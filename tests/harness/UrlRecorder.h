#pragma once
// Makes url_recorder.exe (in the build's bin folder) the handler of a URL
// protocol while the object lives, so that a test can see which addresses the
// program hands to the shell. The protocol's previous handler, if any, is put
// back afterwards. It is registered in HKEY_CLASSES_ROOT of the test prefix:
// Wine 8 does not look at the current user's classes there.
#include <string>
#include <vector>

namespace testing_support {

class UrlRecorder {
public:
    explicit UrlRecorder(const std::wstring& protocol);
    ~UrlRecorder();
    UrlRecorder(const UrlRecorder&) = delete;
    UrlRecorder& operator=(const UrlRecorder&) = delete;

    // The addresses received so far, oldest first.
    std::vector<std::wstring> Received() const;
    // Waits up to timeoutMs until count addresses have arrived.
    std::vector<std::wstring> WaitFor(size_t count, unsigned timeoutMs) const;

private:
    std::wstring m_keyPath;
    std::wstring m_recordFile;
    bool m_keyExisted = false;
    bool m_hadCommand = false;
    std::wstring m_previousCommand;
};

}  // namespace testing_support
