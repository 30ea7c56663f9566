#pragma once
// High contrast as the tests present it. Wine neither switches it on nor
// reports it, so the program's one question "is high contrast on" is
// answered here, and the system's colours are set to a high-contrast
// scheme (white text on black, yellow links) meanwhile.
#include <windows.h>

#include <vector>

namespace testing_support {

class HighContrastScheme {
public:
    // Off until SwitchOn.
    HighContrastScheme();
    // Puts back the colours and gives the question back to the system.
    ~HighContrastScheme();
    HighContrastScheme(const HighContrastScheme&) = delete;
    HighContrastScheme& operator=(const HighContrastScheme&) = delete;

    // Telling the windows, with the message the system would send, is left
    // to the test.
    void SwitchOn();
    void SwitchOff();
    bool IsOn() const;

    // The scheme's colours, to tell them from anything else on the screen.
    static std::vector<COLORREF> Colors();

private:
    std::vector<int> m_indexes;
    std::vector<COLORREF> m_previous;
};

// The WCAG contrast ratio of two colours, 1 to 21.
double ContrastRatio(COLORREF a, COLORREF b);

}  // namespace testing_support
