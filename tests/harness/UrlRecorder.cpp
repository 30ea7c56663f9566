#include "tests/harness/UrlRecorder.h"

#include <windows.h>

#include "tests/harness/TestPaths.h"

namespace testing_support {

namespace {
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    return text;
}

bool ReadDefaultValue(const std::wstring& keyPath, std::wstring& value) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CLASSES_ROOT, keyPath.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return false;
    value = buffer;
    return true;
}

void WriteValue(const std::wstring& keyPath, const wchar_t* name, const std::wstring& value) {
    RegSetKeyValueW(HKEY_CLASSES_ROOT, keyPath.c_str(), name, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}
}  // namespace

UrlRecorder::UrlRecorder(const std::wstring& protocol)
    : m_keyPath(protocol) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    m_recordFile = std::wstring(temp) + L"quillet-urls-" + protocol + L"-" +
                   std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(m_recordFile.c_str());
    SetEnvironmentVariableW(L"QUILLET_URL_RECORD", m_recordFile.c_str());

    HKEY key = nullptr;
    m_keyExisted = RegOpenKeyExW(HKEY_CLASSES_ROOT, m_keyPath.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    const std::wstring commandKey = m_keyPath + L"\\shell\\open\\command";
    m_hadCommand = ReadDefaultValue(commandKey, m_previousCommand);

    if (!m_keyExisted) {
        WriteValue(m_keyPath, nullptr, L"URL:" + protocol);
        WriteValue(m_keyPath, L"URL Protocol", L"");
    }
    WriteValue(commandKey, nullptr, L"\"" + BinDir() + L"\\url_recorder.exe\" \"%1\"");
}

UrlRecorder::~UrlRecorder() {
    const std::wstring commandKey = m_keyPath + L"\\shell\\open\\command";
    if (!m_keyExisted)
        RegDeleteTreeW(HKEY_CLASSES_ROOT, m_keyPath.c_str());
    else if (m_hadCommand)
        WriteValue(commandKey, nullptr, m_previousCommand);
    else
        RegDeleteKeyValueW(HKEY_CLASSES_ROOT, commandKey.c_str(), nullptr);
    DeleteFileW(m_recordFile.c_str());
    SetEnvironmentVariableW(L"QUILLET_URL_RECORD", nullptr);
}

std::vector<std::wstring> UrlRecorder::Received() const {
    std::vector<std::wstring> lines;
    const std::wstring text = Wide(ReadFileBytes(m_recordFile));
    size_t start = 0;
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::vector<std::wstring> UrlRecorder::WaitFor(size_t count, unsigned timeoutMs) const {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    std::vector<std::wstring> lines = Received();
    while (lines.size() < count && GetTickCount64() < deadline) {
        Sleep(50);
        lines = Received();
    }
    return lines;
}

}  // namespace testing_support
