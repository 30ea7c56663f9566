#pragma once
// What the window tests share: registry associations of the test prefix.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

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

// The bitmap's own pixels, to compare the window with.
class BackgroundPixels {
public:
    BackgroundPixels();
    // The bitmap's colour shown at (x, y) of a client area of the given size.
    COLORREF Stretched(int x, int y, int clientWidth, int clientHeight) const {
        const RGBQUAD q = pixels[static_cast<size_t>(y * height / clientHeight) * width + x * width / clientWidth];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    int width = 0;
    int height = 0;
    std::vector<RGBQUAD> pixels;
};

// Each of red, green and blue within tolerance.
bool Near(COLORREF a, COLORREF b, int tolerance);

// The width of the icon's image in pixels; 0 without an icon.
int IconWidth(HICON icon);

// The command line that runs the harness's url_recorder.exe on "%1", as
// the registry gives it for an association.
std::wstring RecorderCommand();

}  // namespace ui_testing
