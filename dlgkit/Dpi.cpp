#include "dlgkit/Dpi.h"

#include <commctrl.h>

#include "dlgkit/SystemFunction.h"

namespace dlgkit {

// Each function is looked up once, on first use: the answer does not change
// while the process runs.
namespace {
template <class Fn>
Fn UserFunction(const char* name) {
    return SystemFunction<Fn>(L"user32.dll", name);
}
}  // namespace

UINT SystemDpi() {
    static const auto getDpiForSystem = UserFunction<UINT(WINAPI*)()>("GetDpiForSystem");
    if (getDpiForSystem) return getDpiForSystem();
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

UINT DpiForWindow(HWND hWnd) {
    static const auto getDpiForWindow = UserFunction<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
    const UINT dpi = getDpiForWindow && hWnd ? getDpiForWindow(hWnd) : 0;
    return dpi ? dpi : SystemDpi();
}

int SystemMetricForDpi(int index, UINT dpi) {
    static const auto getSystemMetricsForDpi = UserFunction<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
    if (getSystemMetricsForDpi) return getSystemMetricsForDpi(index, dpi);
    return ::GetSystemMetrics(index);
}

BOOL AdjustWindowRectForDpi(RECT* rect, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto adjustForDpi =
        UserFunction<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
    if (adjustForDpi) return adjustForDpi(rect, style, FALSE, exStyle, dpi);
    return ::AdjustWindowRectEx(rect, style, FALSE, exStyle);
}

HICON LoadIconForSize(HINSTANCE instance, UINT id, int size) {
    // Only the common controls of version 6 have it; the program's manifest
    // asks for those.
    static const auto loadWithScaleDown =
        SystemFunction<HRESULT(WINAPI*)(HINSTANCE, const wchar_t*, int, int, HICON*)>(L"comctl32.dll",
                                                                                     "LoadIconWithScaleDown");
    HICON icon = nullptr;
    if (loadWithScaleDown && SUCCEEDED(loadWithScaleDown(instance, MAKEINTRESOURCEW(id), size, size, &icon)))
        return icon;
    return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

HTHEME OpenThemeForDpi(HWND hWnd, const wchar_t* classes, UINT dpi) {
    static const auto openForDpi =
        SystemFunction<HTHEME(WINAPI*)(HWND, const wchar_t*, UINT)>(L"uxtheme.dll", "OpenThemeDataForDpi");
    if (openForDpi) return openForDpi(hWnd, classes, dpi);
    return ::OpenThemeData(hWnd, classes);
}

}  // namespace dlgkit
