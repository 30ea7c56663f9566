#pragma once
// Compares the controls of a live dialog with what its template says.
#include <windows.h>

#include <string>
#include <vector>

namespace ui_testing {

// How the control's size at run time relates to the template's.
enum class SizeRule {
    Template,  // exactly the template's size
    FitsText,  // a link: resized to its underlined text, top-left kept
    Content,   // an icon: sized by its image, top-left kept
};

struct ControlSpec {
    int id;
    const wchar_t* className;
    const wchar_t* text;  // null: not compared (an icon's resource reference)
    RECT dialogUnits;  // x, y, width, height as in the template
    DWORD style;
    DWORD exStyle;
    SizeRule size = SizeRule::Template;
};

// What the program's templates hold, in creation order, as their windows
// show it.
const std::vector<ControlSpec>& MainDialogControls();
const std::vector<ControlSpec>& ProgressDialogControls();
const std::vector<ControlSpec>& HelpDialogControls();
const std::vector<ControlSpec>& AboutBoxControls();

// Checks every child of dialog, in creation (tab) order, against specs.
void ExpectControls(HWND dialog, const std::vector<ControlSpec>& specs, const char* what);

// Every visible control lies inside the client area of dialog and no two
// overlap (a group box holds the controls inside it).
void ExpectInsideAndApart(HWND dialog, const char* what);

// The size of the control's text in the underlined copy of its font: what a
// link fits itself to.
SIZE UnderlinedTextExtent(HWND control);

// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND hWnd);
// x, y, width, height in dialog units of dialog, in client pixels.
RECT DialogUnitsToPixels(HWND dialog, const RECT& xywh);

}  // namespace ui_testing
