#pragma once
// The layout a dialog template gives: the dialog's size, its font and each
// control's rectangle, in dialog units, and the arithmetic that turns dialog
// units into pixels for a font.
#include <windows.h>

#include <optional>
#include <vector>

struct DialogItemLayout {
    int id;
    RECT dialogUnits;  // left, top, right, bottom
};

struct DialogTemplateLayout {
    DWORD style = 0;
    DWORD exStyle = 0;
    SIZE dialogUnits{};        // the client area
    WORD pointSize = 0;        // 0: the template names no font
    size_t pointSizeOffset = 0;  // where the point size sits in the template
    std::vector<DialogItemLayout> items;  // in template (creation) order
};

// Reads an extended (DIALOGEX) template of size bytes; nothing when it is
// of the older kind or cut short.
std::optional<DialogTemplateLayout> ReadDialogTemplateLayout(const void* data, size_t size);

// A copy of a template (extended or not) of size bytes without WS_VISIBLE,
// so that the dialog manager does not show the dialog once it has made it;
// wasVisible tells whether the template had it. Empty when size is too
// small for a template.
std::vector<BYTE> HiddenDialogTemplate(const void* data, size_t size, bool* wasVisible);

// The dialog base units of a font as the dialog manager takes them: the
// average width of the letters a-z and A-Z, and the height of the font.
SIZE DialogBaseUnits(HFONT font);
// A rectangle in dialog units, in pixels for the given base units.
RECT DialogUnitsToPixels(const RECT& dialogUnits, SIZE baseUnits);
