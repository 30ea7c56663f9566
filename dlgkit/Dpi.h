#pragma once
// Sizes for the DPI a window is shown at. Windows 10 answers per window (a
// window follows the scale of its monitor); where the functions for that are
// missing (Windows 7 and 8, older Wine) every window has the system DPI.
#include <windows.h>
#include <uxtheme.h>

namespace dlgkit {

// The DPI at which one pixel is one pixel of a 100 % display.
constexpr UINT kDefaultDpi = 96;

// The DPI of the primary display as the process sees it.
UINT SystemDpi();
// The DPI hWnd is shown at; the system DPI where windows have no DPI of
// their own.
UINT DpiForWindow(HWND hWnd);
// A length given for 96 DPI, at dpi.
inline int ScaleForDpi(int length, UINT dpi) {
    return ::MulDiv(length, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
}

// GetSystemMetrics for dpi.
int SystemMetricForDpi(int index, UINT dpi);
// The window rectangle around client rectangle *rect at dpi.
BOOL AdjustWindowRectForDpi(RECT* rect, DWORD style, DWORD exStyle, UINT dpi);
// Icon resource id of instance with the image best made for size x size
// pixels; the caller destroys it.
HICON LoadIconForSize(HINSTANCE instance, UINT id, int size);
// The visual style data of classes for drawing at dpi; closed by the caller.
HTHEME OpenThemeForDpi(HWND hWnd, const wchar_t* classes, UINT dpi);

}  // namespace dlgkit
