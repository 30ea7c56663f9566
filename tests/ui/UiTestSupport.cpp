#include "tests/ui/UiTestSupport.h"

#include <cstdlib>

#include "res/resource.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/WindowCapture.h"

namespace ui_testing {

namespace {
std::optional<std::wstring> ReadDefault(const std::wstring& keyName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buffer[1024] = {};
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(buffer);
}

bool KeyExists(const std::wstring& keyName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}
}  // namespace

ScopedClassesValue::ScopedClassesValue(const std::wstring& keyName, const std::wstring& value)
    : m_keyName(keyName), m_previous(ReadDefault(keyName)) {
    // Remember the outermost key that this object brings into being.
    size_t pos = 0;
    while (true) {
        const size_t next = keyName.find(L'\\', pos);
        const std::wstring prefix = keyName.substr(0, next);
        if (!KeyExists(prefix)) {
            m_createdRoot = prefix;
            break;
        }
        if (next == std::wstring::npos) break;
        pos = next + 1;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

ScopedClassesValue::~ScopedClassesValue() {
    if (!m_createdRoot.empty()) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, m_createdRoot.c_str());
        return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, m_keyName.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (m_previous)
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_previous->c_str()),
                       static_cast<DWORD>((m_previous->size() + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, nullptr);
    RegCloseKey(key);
}

BackgroundPixels::BackgroundPixels() {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_BACKGROUND), IMAGE_BITMAP, 0, 0,
                   LR_CREATEDIBSECTION));
    BITMAP info{};
    GetObjectW(bitmap, sizeof(info), &info);
    width = info.bmWidth;
    height = info.bmHeight;
    BITMAPINFO request = testing_support::TopDown32BitInfo(width, height);
    pixels.resize(static_cast<size_t>(width) * height);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

int IconWidth(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

std::wstring RecorderCommand() {
    return L"\"" + testing_support::BinDir() + L"\\url_recorder.exe\" \"%1\"";
}

}  // namespace ui_testing
