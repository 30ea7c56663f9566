// Takes the place of the shipped definition (ui/ReceivedFolder.cpp), so that
// received files go to the test's own folder and not to Documents.
#include "tests/ui/TestReceivedFolder.h"

#include "ui/ReceivedFolder.h"

namespace {
std::wstring g_folder;
}

namespace ui_testing {
void SetReceivedFolder(const std::wstring& folder) { g_folder = folder; }
}  // namespace ui_testing

std::wstring ReceivedFolder() { return g_folder; }
