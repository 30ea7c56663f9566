#pragma once
// A drop of files as the shell hands it to a window.
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// A DROPFILES block with wide names, each ended by a NUL and the list by a
// second one, in movable global memory: the HDROP of WM_DROPFILES. The
// receiver frees it (DragFinish).
HGLOBAL MakeDrop(const std::vector<std::wstring>& names);
// Sends WM_DROPFILES with such a block to target and returns when the
// target has handled it.
void SendDrop(HWND target, const std::vector<std::wstring>& names);

}  // namespace testing_support
