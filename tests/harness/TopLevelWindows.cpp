#include "tests/harness/TopLevelWindows.h"

namespace testing_support {

namespace {
struct Search {
    DWORD pid;
    bool visibleOnly;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid && (!search->visibleOnly || IsWindowVisible(window)))
        search->windows.push_back(window);
    return TRUE;
}

struct ChildSearch {
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK FindVisibleChild(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<ChildSearch*>(param);
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    if (lstrcmpiW(cls, search->className) != 0 || !IsWindowVisible(child)) return TRUE;
    search->found = child;
    return FALSE;
}
}  // namespace

std::vector<HWND> VisibleTopLevelWindows(DWORD pid) {
    Search search{pid, true, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

std::vector<HWND> Dialogs(DWORD pid, const std::wstring& caption) {
    Search search{pid, false, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    std::vector<HWND> dialogs;
    for (HWND window : search.windows) {
        wchar_t cls[16] = {};
        GetClassNameW(window, cls, 16);
        // Read without a message: the window's thread may be busy.
        wchar_t text[256] = {};
        InternalGetWindowText(window, text, 256);
        if (lstrcmpW(cls, L"#32770") == 0 && caption == text) dialogs.push_back(window);
    }
    return dialogs;
}

HWND WaitForWindow(DWORD pid, const std::wstring& caption, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    do {
        for (HWND window : VisibleTopLevelWindows(pid))
            if (WindowText(window) == caption) return window;
        Sleep(50);
    } while (GetTickCount64() < deadline);
    return nullptr;
}

HWND FirstVisibleChild(HWND parent, const wchar_t* className) {
    ChildSearch search{className, nullptr};
    EnumChildWindows(parent, FindVisibleChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool WaitUntilGone(HWND window, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (IsWindow(window)) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(50);
    }
    return true;
}

std::wstring WindowText(HWND window) {
    // WM_GETTEXT reaches controls of other processes too.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied);
    return text;
}

std::wstring ControlText(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    if (!control) return L"<no control " + std::to_wstring(id) + L">";
    return WindowText(control);
}

void PressButton(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void PressEscape(HWND dialog) {
    GUITHREADINFO info{sizeof(info)};
    HWND target = dialog;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus)
        target = info.hwndFocus;
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
}

void PressCloseBox(HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

}  // namespace testing_support
