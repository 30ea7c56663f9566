#pragma once
// Message maps: each window class lists the messages it handles, with a
// typed handler for each. The entry macros pick a dispatcher that unpacks
// WPARAM/LPARAM into the handler's typed arguments, so a handler with the
// wrong signature does not compile. Raw WPARAM/LPARAM appear only here.
#include <windows.h>
#include <shellapi.h>

#include "dlgkit/Gdi.h"

// Messages the headers declare only for newer Windows versions than the
// oldest one the program runs on.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif
#ifndef WM_THEMECHANGED
#define WM_THEMECHANGED 0x031A
#endif

class CWnd;

// Unpacks one message for one handler; returns FALSE when the handler chose
// not to handle it (only reflected messages can decline).
using AfxDispatchFn = BOOL (*)(CWnd* pTarget, UINT message, WPARAM wParam, LPARAM lParam,
                               LRESULT* pResult);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;     // notification code of WM_COMMAND / WM_NOTIFY entries
    UINT nID;       // first control or command id
    UINT nLastID;   // last control or command id
    AfxDispatchFn pfnDispatch;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Stands for every WM_CTLCOLORxxx message in a map; the handler receives
// the CTLCOLOR_xxx kind.
constexpr UINT kCtlColorAnyMessage = 0x0019;
// A child's own entries for messages its parent reflects back to it sit at
// this offset from the original message.
constexpr UINT kReflectBase = 0x2000;

namespace dlgkit::dispatch {

template <typename T>
struct MemberOf;
template <typename C, typename R, typename... A>
struct MemberOf<R (C::*)(A...)> {
    using Class = C;
};

template <auto Fn>
auto* Self(CWnd* pTarget) {
    return static_cast<typename MemberOf<decltype(Fn)>::Class*>(pTarget);
}

template <auto Fn>
BOOL Void(CWnd* t, UINT, WPARAM, LPARAM, LRESULT* r) {
    (Self<Fn>(t)->*Fn)();
    *r = 0;
    return TRUE;
}

template <auto Fn>
BOOL EraseBkgnd(CWnd* t, UINT, WPARAM w, LPARAM, LRESULT* r) {
    CDC dc(reinterpret_cast<HDC>(w));
    *r = (Self<Fn>(t)->*Fn)(&dc);
    return TRUE;
}

CWnd* WndFromHandle(HWND hWnd);

inline UINT CtlColorKind(UINT message) { return message - WM_CTLCOLORMSGBOX; }

template <auto Fn>
BOOL CtlColor(CWnd* t, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    CDC dc(reinterpret_cast<HDC>(w));
    const UINT kind = CtlColorKind(m);
    HWND control = reinterpret_cast<HWND>(l);
    *r = reinterpret_cast<LRESULT>((Self<Fn>(t)->*Fn)(&dc, WndFromHandle(control), kind));
    return TRUE;
}

template <auto Fn>
BOOL CtlColorReflect(CWnd* t, UINT m, WPARAM w, LPARAM, LRESULT* r) {
    CDC dc(reinterpret_cast<HDC>(w));
    const UINT kind = CtlColorKind(m);
    HBRUSH brush = (Self<Fn>(t)->*Fn)(&dc, kind);
    *r = reinterpret_cast<LRESULT>(brush);
    return brush != nullptr;
}

template <auto Fn>
BOOL Timer(CWnd* t, UINT, WPARAM w, LPARAM, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(static_cast<UINT_PTR>(w));
    *r = 0;
    return TRUE;
}

template <auto Fn>
BOOL SetCursor(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    *r = (Self<Fn>(t)->*Fn)(WndFromHandle(reinterpret_cast<HWND>(w)),
                            static_cast<UINT>(static_cast<short>(LOWORD(l))), HIWORD(l));
    return TRUE;
}

template <auto Fn>
BOOL Mouse(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(static_cast<UINT>(w),
                       CPoint(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))));
    *r = 0;
    return TRUE;
}

template <auto Fn>
BOOL SysCommand(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(static_cast<UINT>(w), l);
    *r = 0;
    return TRUE;
}

template <auto Fn>
BOOL QueryDragIcon(CWnd* t, UINT, WPARAM, LPARAM, LRESULT* r) {
    *r = reinterpret_cast<LRESULT>((Self<Fn>(t)->*Fn)());
    return TRUE;
}

template <auto Fn>
BOOL Create(CWnd* t, UINT, WPARAM, LPARAM l, LRESULT* r) {
    *r = (Self<Fn>(t)->*Fn)(reinterpret_cast<LPCREATESTRUCTW>(l));
    return TRUE;
}

template <auto Fn>
BOOL DropFiles(CWnd* t, UINT, WPARAM w, LPARAM, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(reinterpret_cast<HDROP>(w));
    *r = 0;
    return TRUE;
}

// The sender's window (another program's, as likely as not) and the data,
// which the system has copied into this process for the call.
template <auto Fn>
BOOL CopyData(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    *r = (Self<Fn>(t)->*Fn)(WndFromHandle(reinterpret_cast<HWND>(w)), reinterpret_cast<const COPYDATASTRUCT*>(l));
    return TRUE;
}

template <auto Fn>
BOOL DpiChanged(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    // Both halves carry the same DPI: a display has one scale.
    (Self<Fn>(t)->*Fn)(HIWORD(w), reinterpret_cast<const RECT*>(l));
    *r = 0;
    return TRUE;
}

template <auto Fn>
BOOL GetDpiScaledSize(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    *r = (Self<Fn>(t)->*Fn)(static_cast<UINT>(w), reinterpret_cast<SIZE*>(l));
    return TRUE;
}

// WM_GETOBJECT: the flags and the object id, a 32-bit value whatever the
// size of LPARAM.
template <auto Fn>
BOOL GetObjectMessage(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    *r = (Self<Fn>(t)->*Fn)(static_cast<DWORD>(w), static_cast<LONG>(static_cast<DWORD>(l)));
    return TRUE;
}

template <auto Fn>
BOOL GetDlgCode(CWnd* t, UINT, WPARAM, LPARAM l, LRESULT* r) {
    *r = static_cast<LRESULT>((Self<Fn>(t)->*Fn)(reinterpret_cast<const MSG*>(l)));
    return TRUE;
}

template <auto Fn>
BOOL Key(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
    *r = 0;
    return TRUE;
}

template <auto Fn>
BOOL Focus(CWnd* t, UINT, WPARAM w, LPARAM, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(WndFromHandle(reinterpret_cast<HWND>(w)));
    *r = 0;
    return TRUE;
}

template <auto Fn>
BOOL SettingChange(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    (Self<Fn>(t)->*Fn)(static_cast<UINT>(w), reinterpret_cast<const wchar_t*>(l));
    *r = 0;
    return TRUE;
}

template <auto Fn>
BOOL Message(CWnd* t, UINT, WPARAM w, LPARAM l, LRESULT* r) {
    *r = (Self<Fn>(t)->*Fn)(w, l);
    return TRUE;
}

template <auto Fn>
BOOL Notify(CWnd* t, UINT, WPARAM, LPARAM l, LRESULT* r) {
    *r = 0;
    (Self<Fn>(t)->*Fn)(reinterpret_cast<NMHDR*>(l), r);
    return TRUE;
}

}  // namespace dlgkit::dispatch

#define DECLARE_MESSAGE_MAP()                      \
protected:                                         \
    static const AFX_MSGMAP* GetThisMessageMap();  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                               \
        using ThisClass = theClass;                                                 \
        using TheBaseClass = baseClass;                                             \
        static const AFX_MSGMAP_ENTRY kEntries[] = {

#define END_MESSAGE_MAP()                                                   \
    {0, 0, 0, 0, nullptr}};                                                 \
    static const AFX_MSGMAP kMap = {&TheBaseClass::GetThisMessageMap, kEntries}; \
    return &kMap;                                                           \
    }

#define DLGKIT_ENTRY(message, fn, dispatcher) \
    {message, 0, 0, 0, &dlgkit::dispatch::dispatcher<&ThisClass::fn>},

// Window messages, each with its handler's usual name and signature.
#define ON_WM_PAINT() DLGKIT_ENTRY(WM_PAINT, OnPaint, Void)                            // void ()
#define ON_WM_DESTROY() DLGKIT_ENTRY(WM_DESTROY, OnDestroy, Void)                      // void ()
#define ON_WM_ERASEBKGND() DLGKIT_ENTRY(WM_ERASEBKGND, OnEraseBkgnd, EraseBkgnd)       // BOOL (CDC*)
#define ON_WM_CTLCOLOR() DLGKIT_ENTRY(kCtlColorAnyMessage, OnCtlColor, CtlColor)       // HBRUSH (CDC*, CWnd*, UINT)
#define ON_WM_TIMER() DLGKIT_ENTRY(WM_TIMER, OnTimer, Timer)                           // void (UINT_PTR)
#define ON_WM_SETCURSOR() DLGKIT_ENTRY(WM_SETCURSOR, OnSetCursor, SetCursor)           // BOOL (CWnd*, UINT, UINT)
#define ON_WM_MOUSEMOVE() DLGKIT_ENTRY(WM_MOUSEMOVE, OnMouseMove, Mouse)               // void (UINT, CPoint)
#define ON_WM_MOUSELEAVE() DLGKIT_ENTRY(WM_MOUSELEAVE, OnMouseLeave, Void)             // void ()
#define ON_WM_SYSCOMMAND() DLGKIT_ENTRY(WM_SYSCOMMAND, OnSysCommand, SysCommand)       // void (UINT, LPARAM)
#define ON_WM_QUERYDRAGICON() DLGKIT_ENTRY(WM_QUERYDRAGICON, OnQueryDragIcon, QueryDragIcon)  // HCURSOR ()
#define ON_WM_CREATE() DLGKIT_ENTRY(WM_CREATE, OnCreate, Create)                       // int (LPCREATESTRUCT)
#define ON_WM_DROPFILES() DLGKIT_ENTRY(WM_DROPFILES, OnDropFiles, DropFiles)           // void (HDROP)
#define ON_WM_COPYDATA() DLGKIT_ENTRY(WM_COPYDATA, OnCopyData, CopyData)               // BOOL (CWnd*, const COPYDATASTRUCT*)
#define ON_WM_DPICHANGED() DLGKIT_ENTRY(WM_DPICHANGED, OnDpiChanged, DpiChanged)             // void (UINT, const RECT*)
// The key's code, repeat count and the flags of HIWORD(lParam) (KF_REPEAT...).
#define ON_WM_KEYDOWN() DLGKIT_ENTRY(WM_KEYDOWN, OnKeyDown, Key)                       // void (UINT, UINT, UINT)
// The message the dialog manager is about to handle, or null.
#define ON_WM_GETDLGCODE() DLGKIT_ENTRY(WM_GETDLGCODE, OnGetDlgCode, GetDlgCode)       // UINT (const MSG*)
#define ON_WM_SETFOCUS() DLGKIT_ENTRY(WM_SETFOCUS, OnSetFocus, Focus)                  // void (CWnd* pOldWnd)
#define ON_WM_KILLFOCUS() DLGKIT_ENTRY(WM_KILLFOCUS, OnKillFocus, Focus)               // void (CWnd* pNewWnd)
#define ON_WM_SETTINGCHANGE() \
    DLGKIT_ENTRY(WM_SETTINGCHANGE, OnSettingChange, SettingChange)                                // void (UINT, const wchar_t*)
#define ON_WM_SYSCOLORCHANGE() DLGKIT_ENTRY(WM_SYSCOLORCHANGE, OnSysColorChange, Void) // void ()
#define ON_WM_THEMECHANGED() DLGKIT_ENTRY(WM_THEMECHANGED, OnThemeChanged, Void)       // void ()
#define ON_WM_GETDPISCALEDSIZE() \
    DLGKIT_ENTRY(WM_GETDPISCALEDSIZE, OnGetDpiScaledSize, GetDpiScaledSize)                       // BOOL (UINT, SIZE*)
#define ON_WM_GETOBJECT() DLGKIT_ENTRY(WM_GETOBJECT, OnGetObject, GetObjectMessage)   // LRESULT (DWORD, LONG)

// A child's handler for the control-colour message its parent reflects to
// it: HBRUSH (CDC*, UINT); a null brush leaves the colouring to the parent.
#define ON_WM_CTLCOLOR_REFLECT() \
    DLGKIT_ENTRY(kReflectBase + kCtlColorAnyMessage, CtlColor, CtlColorReflect)

// Any message with a raw handler: LRESULT (WPARAM, LPARAM).
#define ON_MESSAGE(message, fn) DLGKIT_ENTRY(message, fn, Message)

// Command notifications from controls: void ().
#define ON_CONTROL(code, id, fn) \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), \
     &dlgkit::dispatch::Void<&ThisClass::fn>},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_COMMAND(id, fn) ON_CONTROL(0, id, fn)
// A notification the control handles itself once its parent reflects it.
#define ON_CONTROL_REFLECT(code, fn) \
    {kReflectBase + WM_COMMAND, static_cast<UINT>(code), 0, 0, \
     &dlgkit::dispatch::Void<&ThisClass::fn>},

// WM_NOTIFY from a control: void (NMHDR*, LRESULT*).
#define ON_NOTIFY(code, id, fn) \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), \
     &dlgkit::dispatch::Notify<&ThisClass::fn>},
