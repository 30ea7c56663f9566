#include "tests/harness/HighContrastScheme.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "dlgkit/HighContrast.h"

namespace testing_support {

namespace {
std::atomic<bool> g_on{false};
bool AnswerHighContrast() { return g_on.load(); }

struct SchemeColor {
    int index;
    COLORREF color;
};
// The colours of a black high-contrast theme.
const SchemeColor kScheme[] = {
    {COLOR_WINDOW, RGB(0, 0, 0)},           {COLOR_WINDOWTEXT, RGB(255, 255, 255)},
    {COLOR_BTNFACE, RGB(0, 0, 0)},          {COLOR_BTNTEXT, RGB(255, 255, 255)},
    {COLOR_HOTLIGHT, RGB(255, 255, 0)},     {COLOR_GRAYTEXT, RGB(63, 242, 63)},
    {COLOR_HIGHLIGHT, RGB(26, 235, 255)},   {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},
    {COLOR_3DHILIGHT, RGB(255, 255, 255)},  {COLOR_3DLIGHT, RGB(255, 255, 255)},
    {COLOR_3DSHADOW, RGB(255, 255, 255)},   {COLOR_3DDKSHADOW, RGB(255, 255, 255)},
    {COLOR_WINDOWFRAME, RGB(255, 255, 255)}, {COLOR_ACTIVEBORDER, RGB(255, 255, 255)},
    {COLOR_INFOBK, RGB(0, 0, 0)},           {COLOR_INFOTEXT, RGB(255, 255, 255)},
    {COLOR_MENU, RGB(0, 0, 0)},             {COLOR_MENUTEXT, RGB(255, 255, 255)},
    {COLOR_APPWORKSPACE, RGB(0, 0, 0)},     {COLOR_BACKGROUND, RGB(0, 0, 0)},
    {COLOR_ACTIVECAPTION, RGB(128, 0, 128)}, {COLOR_GRADIENTACTIVECAPTION, RGB(128, 0, 128)},
    {COLOR_CAPTIONTEXT, RGB(255, 255, 255)}, {COLOR_INACTIVECAPTION, RGB(0, 128, 0)},
    {COLOR_GRADIENTINACTIVECAPTION, RGB(0, 128, 0)}, {COLOR_INACTIVECAPTIONTEXT, RGB(255, 255, 255)},
};

double Channel(BYTE value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(COLORREF color) {
    return 0.2126 * Channel(GetRValue(color)) + 0.7152 * Channel(GetGValue(color)) +
           0.0722 * Channel(GetBValue(color));
}
}  // namespace

HighContrastScheme::HighContrastScheme() {
    for (const SchemeColor& entry : kScheme) {
        m_indexes.push_back(entry.index);
        m_previous.push_back(::GetSysColor(entry.index));
    }
    g_on = false;
    dlgkit::SetHighContrastQueryForTesting(&AnswerHighContrast);
}

HighContrastScheme::~HighContrastScheme() {
    SwitchOff();
    dlgkit::SetHighContrastQueryForTesting(nullptr);
}

void HighContrastScheme::SwitchOn() {
    const std::vector<COLORREF> colors = Colors();
    ::SetSysColors(static_cast<int>(m_indexes.size()), m_indexes.data(), colors.data());
    // Only now: the window hears of it from the change message its test
    // sends, as from the system.
    g_on = true;
}

void HighContrastScheme::SwitchOff() {
    g_on = false;
    ::SetSysColors(static_cast<int>(m_indexes.size()), m_indexes.data(), m_previous.data());
}

bool HighContrastScheme::IsOn() const { return g_on.load(); }

std::vector<COLORREF> HighContrastScheme::Colors() {
    std::vector<COLORREF> colors;
    for (const SchemeColor& entry : kScheme) colors.push_back(entry.color);
    return colors;
}

double ContrastRatio(COLORREF a, COLORREF b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace testing_support
