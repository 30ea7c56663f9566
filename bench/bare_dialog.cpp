// The start-up baseline: one dialog template shown with DialogBox. Built
// twice: bare (the system's user-interface library only), and as the floor
// of Quillet's start-up, linked against Quillet's system libraries with its
// common-controls manifest, so that loading them is part of the start.
#include <windows.h>

#ifdef QUILLET_FLOOR_DIALOG
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <uxtheme.h>
#include <winhttp.h>

// One function of each library, so that the linker keeps every import.
void* volatile g_imports[] = {
    reinterpret_cast<void*>(&InitCommonControlsEx), reinterpret_cast<void*>(&GetOpenFileNameW),
    reinterpret_cast<void*>(&CreateSolidBrush),     reinterpret_cast<void*>(&CoInitializeEx),
    reinterpret_cast<void*>(&SysAllocString),       reinterpret_cast<void*>(&ShellExecuteW),
    reinterpret_cast<void*>(&PathFileExistsW),      reinterpret_cast<void*>(&WinHttpOpen),
    reinterpret_cast<void*>(&RegOpenKeyExW),        reinterpret_cast<void*>(&IsThemeActive),
};
#endif

namespace {

INT_PTR CALLBACK BareDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
    return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(100), nullptr, BareDialogProc, 0));
}
