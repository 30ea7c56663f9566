// Tells which standard icon a message box shows. Icon handles belong to the
// process that loaded them, so for a box of another process this DLL is
// hooked into that process and leaves its answer in a window property.
#include <windows.h>

#include "tests/harness/BoxIconProbe.h"

namespace {

BOOL CALLBACK FindIconStatic(HWND child, LPARAM param) {
    wchar_t cls[16] = {};
    GetClassNameW(child, cls, 16);
    if (_wcsicmp(cls, L"Static") == 0 &&
        (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HWND*>(param) = child;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

extern "C" __declspec(dllexport) int ProbeBoxIcon(HWND box) {
    HWND iconStatic = nullptr;
    EnumChildWindows(box, FindIconStatic, reinterpret_cast<LPARAM>(&iconStatic));
    if (!iconStatic) return kProbedNoIcon;
    const auto shown = reinterpret_cast<HICON>(SendMessageW(iconStatic, STM_GETICON, 0, 0));
    if (!shown) return kProbedNoIcon;
    const struct {
        const wchar_t* resource;
        int kind;
    } candidates[] = {
        {IDI_WARNING, kProbedWarning},
        {IDI_QUESTION, kProbedQuestion},
        {IDI_ERROR, kProbedError},
        {IDI_INFORMATION, kProbedInformation},
    };
    for (const auto& c : candidates)
        if (LoadIconW(nullptr, c.resource) == shown) return c.kind;
    return kProbedUnknown;
}

// WH_CALLWNDPROC hook: answers the probe message sent to a box.
extern "C" __declspec(dllexport) LRESULT CALLBACK BoxIconProbeHook(int code, WPARAM wParam,
                                                                   LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == RegisterWindowMessageW(kBoxIconProbeMessage)) {
            const int kind = ProbeBoxIcon(message->hwnd);
            SetPropW(message->hwnd, kBoxIconProperty,
                     reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kind)));
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
