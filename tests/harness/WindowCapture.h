#pragma once
// Pumping a test's own windows and reading what windows show on the screen.
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// Pumps this thread's messages for about ms milliseconds, passing them
// through the dialog layer's pre-translation first.
void PumpMessagesFor(DWORD ms);

// Pixels as the screen shows them.
struct ScreenCapture {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;  // row by row from the top
    COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The client area of hWnd (or the whole window when wholeWindow is true)
// as the screen shows it now.
ScreenCapture CaptureWindow(HWND hWnd, bool wholeWindow = false);
// The client area of hWnd as the window has drawn it so far, read from its
// own device context: unlike the screen, this does not wait for the system
// to pass the drawing on.
ScreenCapture CaptureDrawn(HWND hWnd);
// A 32-bit, top-down, uncompressed bitmap of width x height: the pixel
// layout the captures read (one COLORREF-sized quad a pixel, rows from the
// top).
BITMAPINFO TopDown32BitInfo(int width, int height);
// Writes a 24-bit BMP file.
bool SaveBitmapFile(const ScreenCapture& capture, const std::wstring& path);

// "RGB(r, g, b)" for failure messages.
std::string ColorText(COLORREF color);

}  // namespace testing_support
