#include "ui/HyperLinkAccessible.h"

#include "ui/HyperLink.h"

CHyperLink* HyperLinkAccessible::Link() const {
    return dynamic_cast<CHyperLink*>(CWnd::FromHandlePermanent(m_hWnd));
}

std::optional<long> HyperLinkAccessible::Role(long child) const {
    if (child != CHILDID_SELF) return AccessibleWindow::Role(child);
    return ROLE_SYSTEM_LINK;
}

std::optional<std::wstring> HyperLinkAccessible::Value(long child) const {
    const CHyperLink* link = Link();
    if (child != CHILDID_SELF || !link) return AccessibleWindow::Value(child);
    return link->m_url;
}

long HyperLinkAccessible::State(long child, long standard) const {
    if (child != CHILDID_SELF) return AccessibleWindow::State(child, standard);
    long state = STATE_SYSTEM_LINKED;
    if (::IsWindowEnabled(m_hWnd)) state |= STATE_SYSTEM_FOCUSABLE;
    else state |= STATE_SYSTEM_UNAVAILABLE;
    if (!::IsWindowVisible(m_hWnd)) state |= STATE_SYSTEM_INVISIBLE;
    if (::GetFocus() == m_hWnd) state |= STATE_SYSTEM_FOCUSED;
    // The visited colour, for those who cannot see it.
    if (const CHyperLink* link = Link(); link && link->m_visited) state |= STATE_SYSTEM_TRAVERSED;
    return state;
}

std::optional<std::wstring> HyperLinkAccessible::DefaultAction(long child) const {
    if (child != CHILDID_SELF) return AccessibleWindow::DefaultAction(child);
    return std::wstring(L"Jump");
}

std::optional<HRESULT> HyperLinkAccessible::DoDefaultAction(long child) {
    if (child != CHILDID_SELF) return AccessibleWindow::DoDefaultAction(child);
    if (!::IsWindowEnabled(m_hWnd)) return E_FAIL;
    // Exactly what a click does: the label's click notification, which the
    // dialog hands back to the link. Posted, so that the screen reader's
    // call does not wait for the browser or for a message about a failure.
    HWND parent = ::GetParent(m_hWnd);
    const WPARAM command = MAKEWPARAM(::GetDlgCtrlID(m_hWnd), STN_CLICKED);
    return parent && ::PostMessageW(parent, WM_COMMAND, command, reinterpret_cast<LPARAM>(m_hWnd)) ? S_OK : E_FAIL;
}
