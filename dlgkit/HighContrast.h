#pragma once
// Whether the user runs a high-contrast theme. Windows then draw with the
// system's colours only: no artwork, no colours of their own.
#include <windows.h>

namespace dlgkit {

// The one answer to "is high contrast on" for every window of the program.
bool IsHighContrastOn();

// Tests present high contrast through this, since Wine neither sets it nor
// reports it. Null (the program never sets it) asks Windows.
using HighContrastQuery = bool (*)();
void SetHighContrastQueryForTesting(HighContrastQuery query);
// A control the common controls draw with the visual style, whose colours
// ignore a high-contrast scheme: plain, it is drawn in the system's colours.
void DrawWithoutVisualStyle(HWND control, bool plain);

}  // namespace dlgkit
