#pragma once
#include <string>

namespace testing_support {
// Folder of the running test program, where the build puts Quillet.exe,
// the SDK stand-in and every test program; ends without a separator.
std::wstring BinDir();
// A fresh, empty folder for one test; removed again by ~ScratchDir.
class ScratchDir {
public:
    explicit ScratchDir(const std::wstring& name);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::wstring& path() const { return m_path; }
    std::wstring operator/(const std::wstring& name) const { return m_path + L"\\" + name; }

private:
    std::wstring m_path;
};
// Removes a folder with everything in it; nothing when it is not there.
void RemoveTree(const std::wstring& path);
// Writes bytes to a file, replacing it.
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
// Narrow UTF-8 text for failure messages.
std::string Utf8(const std::wstring& text);
}  // namespace testing_support
