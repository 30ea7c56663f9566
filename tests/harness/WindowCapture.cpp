#include "tests/harness/WindowCapture.h"

#include <cstdio>

#include "dlgkit/Wnd.h"

namespace testing_support {

void PumpMessagesFor(DWORD ms) {
    const DWORD start = ::GetTickCount();
    do {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (CWnd::WalkPreTranslateTree(&msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (::GetTickCount() - start < ms);
}

namespace {

// The pixels of a rectangle of source, at (x, y) in its coordinates.
ScreenCapture CaptureFrom(HDC source, int x, int y, int width, int height) {
    ScreenCapture capture;
    capture.width = width;
    capture.height = height;
    if (width <= 0 || height <= 0) return capture;

    HDC memory = ::CreateCompatibleDC(source);
    const BITMAPINFO info = TopDown32BitInfo(width, height);
    void* bits = nullptr;
    HBITMAP section = ::CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = ::SelectObject(memory, section);
    ::BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    ::GdiFlush();
    const auto* quads = static_cast<const RGBQUAD*>(bits);
    capture.pixels.reserve(static_cast<size_t>(width) * height);
    for (int i = 0; i < width * height; ++i)
        capture.pixels.push_back(RGB(quads[i].rgbRed, quads[i].rgbGreen, quads[i].rgbBlue));
    ::SelectObject(memory, previous);
    ::DeleteObject(section);
    ::DeleteDC(memory);
    return capture;
}

}  // namespace

BITMAPINFO TopDown32BitInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

ScreenCapture CaptureWindow(HWND hWnd, bool wholeWindow) {
    RECT rect{};
    if (wholeWindow) {
        ::GetWindowRect(hWnd, &rect);
    } else {
        ::GetClientRect(hWnd, &rect);
        ::MapWindowPoints(hWnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    }
    HDC screen = ::GetDC(nullptr);
    const ScreenCapture capture = CaptureFrom(screen, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    ::ReleaseDC(nullptr, screen);
    return capture;
}

ScreenCapture CaptureDrawn(HWND hWnd) {
    RECT client{};
    ::GetClientRect(hWnd, &client);
    HDC window = ::GetDC(hWnd);
    const ScreenCapture capture = CaptureFrom(window, 0, 0, client.right, client.bottom);
    ::ReleaseDC(hWnd, window);
    return capture;
}

bool SaveBitmapFile(const ScreenCapture& capture, const std::wstring& path) {
    const int stride = (capture.width * 3 + 3) & ~3;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = capture.width;
    header.biHeight = capture.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(stride * capture.height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + header.biSizeImage;
    std::vector<BYTE> rows(header.biSizeImage);
    for (int y = 0; y < capture.height; ++y) {
        BYTE* row = rows.data() + static_cast<size_t>(capture.height - 1 - y) * stride;
        for (int x = 0; x < capture.width; ++x) {
            const COLORREF c = capture.At(x, y);
            row[x * 3] = GetBValue(c);
            row[x * 3 + 1] = GetGValue(c);
            row[x * 3 + 2] = GetRValue(c);
        }
    }
    HANDLE out = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = ::WriteFile(out, &file, sizeof(file), &written, nullptr) &&
              ::WriteFile(out, &header, sizeof(header), &written, nullptr) &&
              ::WriteFile(out, rows.data(), static_cast<DWORD>(rows.size()), &written, nullptr);
    ::CloseHandle(out);
    return ok;
}

std::string ColorText(COLORREF color) {
    char text[40];
    std::snprintf(text, sizeof(text), "RGB(%d, %d, %d)", GetRValue(color), GetGValue(color), GetBValue(color));
    return text;
}

}  // namespace testing_support
