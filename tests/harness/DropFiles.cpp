#include "tests/harness/DropFiles.h"

#include <shlobj.h>

#include <cstring>

namespace testing_support {

HGLOBAL MakeDrop(const std::vector<std::wstring>& names) {
    size_t chars = 1;
    for (const std::wstring& name : names) chars += name.size() + 1;
    const size_t bytes = sizeof(DROPFILES) + chars * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!memory) return nullptr;
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(header) + sizeof(DROPFILES));
    for (const std::wstring& name : names) {
        std::memcpy(text, name.c_str(), name.size() * sizeof(wchar_t));
        text += name.size() + 1;  // the zeroed memory supplies each NUL
    }
    GlobalUnlock(memory);
    return memory;
}

void SendDrop(HWND target, const std::vector<std::wstring>& names) {
    SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(names)), 0);
}

}  // namespace testing_support
