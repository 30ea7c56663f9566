#pragma once
// Finding and driving the top-level windows (dialogs) of a process, as a
// person at the screen would: read a control's text, press a button, press
// Escape, close the window.
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// The visible top-level windows of process pid.
std::vector<HWND> VisibleTopLevelWindows(DWORD pid);
// The top-level dialogs of process pid with exactly this caption, hidden
// ones included.
std::vector<HWND> Dialogs(DWORD pid, const std::wstring& caption);
// Waits up to timeoutMs for a visible top-level window of process pid with
// exactly this caption; nullptr when none appears.
HWND WaitForWindow(DWORD pid, const std::wstring& caption, DWORD timeoutMs);
// The first visible child window of this class (case-insensitive), such as a
// file dialog's file-name field; nullptr when there is none.
HWND FirstVisibleChild(HWND parent, const wchar_t* className);
// Waits up to timeoutMs until the window is gone.
bool WaitUntilGone(HWND window, DWORD timeoutMs);

std::wstring WindowText(HWND window);
// Text of the control with this id, or "<no control N>".
std::wstring ControlText(HWND dialog, int id);

// Clicks the button with this id.
void PressButton(HWND dialog, int id);
// The Escape key, sent to the control that has the keyboard focus.
void PressEscape(HWND dialog);
// The close box of the caption.
void PressCloseBox(HWND window);

}  // namespace testing_support
