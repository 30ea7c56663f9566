/*
 * Ties objects to window handles and carries the messages of a subclassed window to its object's
 * handlers. AfxWndProc finds the object in a map shared by all threads, records the message per
 * thread and calls WindowProc. That tries OnWndMsg and the message maps first, then the window
 * procedure that was in place before. Commands, notifications, colour requests and control drawing
 * that reach a parent can be handed back to the control's own object. The binding ends with
 * Detach, UnsubclassWindow or the window's WM_NCDESTROY.
 */
#include "dlgkit/Wnd.h"

#include <unordered_map>

#include "dlgkit/Dpi.h"
#include "dlgkit/SyncObjects.h"

IMPLEMENT_DYNAMIC(CWnd, CObject)

namespace {

// HWND -> bound object, for every thread: a worker thread may ask what an
// object's handle is, the window procedure asks which object a handle has.
class HandleMap {
public:
    // The lock covers the lookup, not the object found; the caller must know that the object
    // outlives its use.
    CWnd* Find(HWND hWnd) {
        CSingleLock lock(m_lock);
        const auto it = m_map.find(hWnd);
        return it == m_map.end() ? nullptr : it->second;
    }
    bool Add(HWND hWnd, CWnd* pWnd) {
        CSingleLock lock(m_lock);
        // emplace leaves an existing entry alone and reports false, which is how Attach refuses a
        // window that already has an object.
        return m_map.emplace(hWnd, pWnd).second;
    }
    void Remove(HWND hWnd) {
        CSingleLock lock(m_lock);
        m_map.erase(hWnd);
    }

private:
    CCriticalSection m_lock;
    std::unordered_map<HWND, CWnd*> m_map;
};

HandleMap& Handles() {
    static HandleMap map;
    return map;
}

// The message the window procedure of this thread is handling now, for
// Default().
thread_local MSG t_currentMessage{};

// The object waiting to be bound to the next window this thread creates.
thread_local CWnd* t_pWndInit = nullptr;
thread_local HHOOK t_createHook = nullptr;

bool IsCtlColorMessage(UINT message) {
    // The seven colour messages are consecutive, 0x0132 to 0x0138. OnWndMsg subtracts the first to
    // get the control type: WM_CTLCOLORSTATIC gives 6, CTLCOLOR_STATIC.
    return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

}  // namespace

CWnd* dlgkit::dispatch::WndFromHandle(HWND hWnd) { return CWnd::FromHandlePermanent(hWnd); }

// The root of every message map.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // The null dispatch pointer ends FindEntry's scan of the entries, and the null base pointer
    // below ends its walk through the maps.
    static const AFX_MSGMAP_ENTRY kEntries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP kMap = {nullptr, kEntries};
    return &kMap;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// The derived parts are already gone here, so messages sent during destruction reach only CWnd's
// own versions of the virtual methods. A derived class that needs its handlers must destroy the
// window earlier.
CWnd::~CWnd() {
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        ::DestroyWindow(m_hWnd);
    }
    // Still set when the window was only attached, since FinishNcDestroy runs only for windows
    // routed through AfxWndProc.
    if (m_hWnd) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) { return hWnd ? Handles().Find(hWnd) : nullptr; }

BOOL CWnd::Attach(HWND hWnd) {
    if (m_hWnd || !hWnd) return FALSE;
    // Registered before m_hWnd is set, so a refused window leaves the object unbound.
    if (!Handles().Add(hWnd, this)) return FALSE;
    m_hWnd = hWnd;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd) Handles().Remove(hWnd);
    m_hWnd = nullptr;
    return hWnd;
}

void CWnd::RouteMessagesHere() {
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
}

// The order matters: AfxWndProc finds the object through the map, so binding comes before routing.
// A message arriving unbound would go to DefWindowProcW and skip the control's own procedure.
BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!Attach(hWnd)) return FALSE;
    PreSubclassWindow();
    RouteMessagesHere();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    HWND hWndControl = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    return hWndControl ? SubclassWindow(hWndControl) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    // The old procedure goes back before Detach, which clears the m_hWnd needed here. A window
    // that was only attached has none to restore.
    if (m_pfnSuper) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        m_pfnSuper = nullptr;
    }
    return Detach();
}

// Binds the object to the window as soon as it exists, so that WM_NCCREATE
// and WM_CREATE go through the object too.
LRESULT CALLBACK CWnd::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && t_pWndInit) {
        // Cleared at once so that only the first window binds; child windows created by its
        // WM_CREATE handler also pass through this hook.
        CWnd* pWnd = std::exchange(t_pWndInit, nullptr);
        pWnd->SubclassWindow(reinterpret_cast<HWND>(wParam));
    }
    return ::CallNextHookEx(t_createHook, code, wParam, lParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, const wchar_t* lpszClassName, const wchar_t* lpszWindowName,
                    DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    if (m_hWnd) return FALSE;
    t_pWndInit = this;
    t_createHook = ::SetWindowsHookExW(WH_CBT, &CreationHook, nullptr, ::GetCurrentThreadId());
    // For a child window this parameter carries the control id; otherwise it would be a menu
    // handle, so nID is ignored.
    HMENU idOrMenu = (dwStyle & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)) : nullptr;
    HWND hWnd = ::CreateWindowExW(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left,
                                  rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                  pParentWnd ? pParentWnd->m_hWnd : nullptr, idOrMenu,
                                  ::GetModuleHandleW(nullptr), nullptr);
    ::UnhookWindowsHookEx(std::exchange(t_createHook, nullptr));
    // The hook may not have run, for example with an unknown class name; a leftover pointer would
    // bind this object to some later window.
    t_pWndInit = nullptr;
    if (!hWnd) {
        // Creation can fail after the hook has bound the object, for instance when another hook
        // refuses the window.
        if (m_hWnd) UnsubclassWindow();
        return FALSE;
    }
    return m_hWnd == hWnd;
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Goes from the innermost window outward and stops at the first TRUE. Windows without an object
// are passed over and don't end the walk.
BOOL CWnd::WalkPreTranslateTree(MSG* pMsg) {
    for (HWND hWnd = pMsg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        CWnd* pWnd = FromHandlePermanent(hWnd);
        if (pWnd && pWnd->PreTranslateMessage(pMsg)) return TRUE;
    }
    return FALSE;
}

std::wstring CWnd::GetWindowText() const {
    const int length = ::GetWindowTextLengthW(m_hWnd);
    // One extra character for the terminator. The reported length may exceed the real one, so the
    // text is cut to the count actually copied.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void CWnd::ScreenToClient(RECT* rect) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::ClientToScreen(RECT* rect) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::MoveWindow(const RECT& rect, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 bRepaint);
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    const DWORD style = GetStyle();
    // A bit in both masks ends up set, as adding comes last. Style 6 with remove 2 and add 1
    // becomes 4, then 5.
    const DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle) return FALSE;
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(newStyle));
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

UINT CWnd::GetDpi() const {
    HWND root = ::GetAncestor(m_hWnd, GA_ROOT);
    if (root && root != m_hWnd) {
        // A virtual call, so a top-level object that tracks its own DPI answers for its controls.
        // The test against m_hWnd above keeps the top window from asking itself forever.
        if (const CWnd* top = FromHandlePermanent(root)) return top->GetDpi();
    }
    return dlgkit::DpiForWindow(m_hWnd);
}

void CWnd::OnParentDpiChanged(UINT, UINT) {}

void CWnd::PreSubclassWindow() {}

void CWnd::PostNcDestroy() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Uses the message as it arrived: changes a handler makes to its own parameters have no effect
// here.
LRESULT CWnd::Default() {
    return DefWindowProc(t_currentMessage.message, t_currentMessage.wParam, t_currentMessage.lParam);
}

// The most derived map is searched first and the first match wins. The id range includes both
// ends; messages without an id are looked up with id 0.
const AFX_MSGMAP_ENTRY* CWnd::FindEntry(UINT message, UINT code, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfnDispatch; ++e) {
            if (e->nMessage == message && e->nCode == code && id >= e->nID && id <= e->nLastID)
                return e;
        }
    }
    return nullptr;
}

BOOL CWnd::DispatchEntry(UINT message, UINT code, UINT id, UINT originalMessage, WPARAM wParam,
                         LPARAM lParam, LRESULT* pResult) {
    const AFX_MSGMAP_ENTRY* entry = FindEntry(message, code, id);
    if (!entry) return FALSE;
    // The search key and the delivered message can differ: WM_CTLCOLORSTATIC is found under
    // kCtlColorAnyMessage, yet the handler gets the original number.
    return entry->pfnDispatch(this, originalMessage, wParam, lParam, pResult);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *pResult = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) return OnNotify(wParam, lParam, pResult);
    if (IsCtlColorMessage(message)) {
        // The parent's own map comes first here, unlike commands and notifications, where the
        // control does.
        if (DispatchEntry(kCtlColorAnyMessage, 0, 0, message, wParam, lParam, pResult)) return TRUE;
        CDC dc(reinterpret_cast<HDC>(wParam));
        *pResult = reinterpret_cast<LRESULT>(CWnd::OnCtlColor(
            &dc, FromHandlePermanent(reinterpret_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX));
        return TRUE;
    }
    // A zero wParam means a menu item, whose hwndItem is a menu handle and not a window.
    if (message == WM_DRAWITEM && wParam != 0) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (ReflectToChild(item->hwndItem, message, wParam, lParam, pResult)) return TRUE;
    }
    return DispatchEntry(message, 0, 0, message, wParam, lParam, pResult);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    HWND hWndControl = reinterpret_cast<HWND>(lParam);
    LRESULT ignored = 0;
    if (hWndControl && ReflectToChild(hWndControl, WM_COMMAND, wParam, lParam, &ignored)) return TRUE;
    // Menu and accelerator commands arrive with codes 0 and 1.
    const UINT mapCode = hWndControl ? code : 0;
    // An accelerator for id 1000 arrives as wParam 0x000103E8 with a null lParam; its code 1 is
    // looked up as 0, so it shares the menu item's entry.
    return DispatchEntry(WM_COMMAND, mapCode, id, WM_COMMAND, wParam, lParam, &ignored);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (ReflectToChild(header->hwndFrom, WM_NOTIFY, 0, lParam, pResult)) return TRUE;
    return DispatchEntry(WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom), WM_NOTIFY, 0,
                         lParam, pResult);
}

BOOL CWnd::ReflectToChild(HWND hWndChild, UINT message, WPARAM wParam, LPARAM lParam,
                          LRESULT* pResult) {
    CWnd* pChild = FromHandlePermanent(hWndChild);
    return pChild && pChild->OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Adding kReflectBase keeps a control's entries for its own notifications apart from those for its
// children. The id is 0 because the control is the sender. Other messages, WM_DRAWITEM among them,
// return FALSE unless OnChildNotify is overridden.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND)
        return DispatchEntry(kReflectBase + WM_COMMAND, HIWORD(wParam), 0, message, wParam, lParam,
                             pResult);
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        return DispatchEntry(kReflectBase + WM_NOTIFY, header->code, 0, message, wParam, lParam,
                             pResult);
    }
    if (IsCtlColorMessage(message))
        return DispatchEntry(kReflectBase + kCtlColorAnyMessage, 0, 0, message, wParam, lParam,
                             pResult);
    return FALSE;
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT) {
    LRESULT result = 0;
    if (pWnd && pWnd->OnChildNotify(t_currentMessage.message, t_currentMessage.wParam,
                                    t_currentMessage.lParam, &result))
        return reinterpret_cast<HBRUSH>(result);
    return reinterpret_cast<HBRUSH>(Default());
}

// From here to OnDropFiles, a derived handler that calls its base version gets the window's
// previous processing, including its return value where there is one.
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
int CWnd::OnCreate(LPCREATESTRUCTW) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnDropFiles(HDROP) { Default(); }

void CWnd::FinishNcDestroy() {
    // Restored only while AfxWndProc is still the window's procedure; one installed on top later
    // must not be cut out.
    if (m_pfnSuper &&
        ::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc))
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    Detach();
    // Must stay last, since the object may delete itself in this call.
    PostNcDestroy();
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (!pWnd) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    // Handlers nest when one sends another message to a bound window. Without the restore below, a
    // Default() call after the inner message would process that one instead of its own.
    const MSG saved = t_currentMessage;
    t_currentMessage = MSG{hWnd, message, wParam, lParam, 0, {}};
    const LRESULT result = pWnd->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) pWnd->FinishNcDestroy();
    t_currentMessage = saved;
    return result;
}
