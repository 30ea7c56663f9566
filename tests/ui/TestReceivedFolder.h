#pragma once
// The received folder of a test program: the program's definition of
// ReceivedFolder (TestReceivedFolder.cpp) answers with this path.
#include <string>

namespace ui_testing {
void SetReceivedFolder(const std::wstring& folder);
}  // namespace ui_testing
