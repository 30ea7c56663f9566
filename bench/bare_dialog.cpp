// The start-up baseline: one dialog template shown with DialogBox. Built
// three times: bare (the system's user-interface library only); as the floor
// of Quillet's start-up, linked against Quillet's system libraries with its
// common-controls manifest, so that loading them is part of the start; and
// as the template floor, the same showing Quillet's own main-window template
// (from Quillet's resources), with nothing set up.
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

#ifdef QUILLET_TEMPLATE_FLOOR
#include "res/resource.h"
constexpr WORD kTemplate = IDD_QUILLET_DIALOG;
#else
constexpr WORD kTemplate = 100;
#endif

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
#ifdef QUILLET_TEMPLATE_FLOOR
    // The template's list views are common controls.
    const INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
#endif
    return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(kTemplate), nullptr, BareDialogProc, 0));
}
