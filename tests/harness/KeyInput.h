#pragma once
// Real keyboard input, as a person types it: the keys go through the
// system's input queue to the window in front, not to a chosen window.
#include <windows.h>

#include <initializer_list>
#include <string>

namespace testing_support {

// Makes hWnd the active window in front, so that it gets the keys; false
// when the system keeps another window there.
bool BringToFront(HWND hWnd);
// Presses and releases one key, holding the given modifiers (VK_SHIFT,
// VK_MENU, VK_CONTROL) meanwhile.
void PressKey(WORD vk, std::initializer_list<WORD> modifiers = {});
// Types text character by character.
void TypeText(const std::wstring& text);

}  // namespace testing_support
