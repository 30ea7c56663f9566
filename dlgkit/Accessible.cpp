#include "dlgkit/Accessible.h"

#include <commctrl.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "dlgkit/SyncObjects.h"


namespace dlgkit {

namespace {

// What a control's screen-reader answer takes from other windows.
struct Relations {
    HWND labelledBy = nullptr;
    HWND describedBy = nullptr;
};

LRESULT CALLBACK DescribedControlProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Stored as a WNDPROC first: a procedure of the wrong calling convention
// then does not build, where the cast to a window long would hide it.
const WNDPROC kDescribedControlProc = &DescribedControlProc;

// A control whose answer to WM_GETOBJECT is ours: our window procedure in
// front of the one it had, for as long as this object lives (its last
// message, WM_NCDESTROY, ends it).
class DescribedControl {
public:
    // Null when the window's procedure cannot be replaced.
    static std::unique_ptr<DescribedControl> Install(HWND hWnd) {
        ::SetLastError(ERROR_SUCCESS);
        const LONG_PTR previous =
            ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(kDescribedControlProc));
        if (previous == 0 && ::GetLastError() != ERROR_SUCCESS) return nullptr;
        return std::unique_ptr<DescribedControl>(new DescribedControl(hWnd, reinterpret_cast<WNDPROC>(previous)));
    }
    DescribedControl(const DescribedControl&) = delete;
    DescribedControl& operator=(const DescribedControl&) = delete;
    // A window subclassed after us keeps calling our procedure: the
    // previous one comes back only while ours is the window's own.
    ~DescribedControl() {
        if (::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(kDescribedControlProc))
            ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
    }

    WNDPROC Previous() const { return m_previous; }
    Relations relations;

private:
    DescribedControl(HWND hWnd, WNDPROC previous) : m_hWnd(hWnd), m_previous(previous) {}

    HWND m_hWnd;
    WNDPROC m_previous;
};

// The described controls of the process, found by handle. Kept here rather
// than in a window property: our procedure sees every message of every
// control, and under Wine each property lookup is a request to the Wine
// server.
class DescribedControls {
public:
    // Describes hWnd unless it already is; false when it cannot be.
    bool Describe(HWND hWnd) {
        CSingleLock lock(m_lock);
        return FindOrInstall(hWnd) != nullptr;
    }
    // Describes hWnd if need be and relates it to other.
    void Relate(HWND hWnd, HWND Relations::*relation, HWND other) {
        CSingleLock lock(m_lock);
        if (DescribedControl* control = FindOrInstall(hWnd)) control->relations.*relation = other;
    }
    Relations RelationsOf(HWND hWnd) {
        CSingleLock lock(m_lock);
        const DescribedControl* control = Find(hWnd);
        return control ? control->relations : Relations{};
    }
    // The procedure hWnd had before ours, or null when it is not described.
    WNDPROC PreviousOf(HWND hWnd) {
        CSingleLock lock(m_lock);
        const DescribedControl* control = Find(hWnd);
        return control ? control->Previous() : nullptr;
    }
    std::unique_ptr<DescribedControl> Remove(HWND hWnd) {
        CSingleLock lock(m_lock);
        const auto it = m_controls.find(hWnd);
        if (it == m_controls.end()) return nullptr;
        std::unique_ptr<DescribedControl> control = std::move(it->second);
        m_controls.erase(it);
        return control;
    }

private:
    DescribedControl* Find(HWND hWnd) const {
        const auto it = m_controls.find(hWnd);
        return it == m_controls.end() ? nullptr : it->second.get();
    }
    DescribedControl* FindOrInstall(HWND hWnd) {
        if (DescribedControl* control = Find(hWnd)) return control;
        auto control = DescribedControl::Install(hWnd);
        if (!control) return nullptr;
        return m_controls.emplace(hWnd, std::move(control)).first->second.get();
    }

    CCriticalSection m_lock;
    std::unordered_map<HWND, std::unique_ptr<DescribedControl>> m_controls;
};

DescribedControls& Described() {
    static DescribedControls controls;
    return controls;
}

// The object id of a WM_GETOBJECT: a 32-bit value, whatever the size of
// LPARAM.
LONG ObjectIdOf(LPARAM lParam) { return static_cast<LONG>(static_cast<DWORD>(lParam)); }

LRESULT CALLBACK DescribedControlProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCDESTROY) {
        std::unique_ptr<DescribedControl> control = Described().Remove(hWnd);
        if (!control) return ::DefWindowProcW(hWnd, message, wParam, lParam);
        const WNDPROC previous = control->Previous();
        control.reset();
        return ::CallWindowProcW(previous, hWnd, message, wParam, lParam);
    }
    const WNDPROC previous = Described().PreviousOf(hWnd);
    if (!previous) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    if (message == WM_GETOBJECT && ObjectIdOf(lParam) == OBJID_CLIENT) {
        // A control class that describes itself has the first word.
        const LRESULT own = ::CallWindowProcW(previous, hWnd, message, wParam, lParam);
        if (own != 0) return own;
        return AnswerClientObject<AccessibleWindow>(hWnd, static_cast<DWORD>(wParam), OBJID_CLIENT);
    }
    return ::CallWindowProcW(previous, hWnd, message, wParam, lParam);
}

std::wstring ClassOf(HWND hWnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(hWnd, name, 64);
    return name;
}

bool IsClass(HWND hWnd, const wchar_t* name) { return ::lstrcmpiW(ClassOf(hWnd).c_str(), name) == 0; }

DWORD StyleOf(HWND hWnd) { return static_cast<DWORD>(::GetWindowLongPtrW(hWnd, GWL_STYLE)); }

std::wstring TextOf(HWND hWnd) {
    const int length = ::GetWindowTextLengthW(hWnd);
    if (length <= 0) return std::wstring();
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(hWnd, text.data(), length + 1);
    return text.data();
}

// A control's caption as the user reads it.
std::wstring CaptionOf(HWND hWnd) {
    if (IsClass(hWnd, L"Static") && (StyleOf(hWnd) & SS_NOPREFIX)) return TextOf(hWnd);
    return WithoutMnemonic(TextOf(hWnd));
}

bool IsPushButton(HWND hWnd) {
    if (!IsClass(hWnd, L"Button")) return false;
    switch (StyleOf(hWnd) & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
    case BS_OWNERDRAW:
        return true;
    default:
        return false;
    }
}

// The dialog's default button says so, also when it draws itself (its
// style then no longer tells).
bool IsDefaultButton(HWND hWnd) {
    const DWORD type = StyleOf(hWnd) & BS_TYPEMASK;
    if (type == BS_DEFPUSHBUTTON) return true;
    if (type != BS_OWNERDRAW) return false;
    const LRESULT defId = ::SendMessageW(::GetParent(hWnd), DM_GETDEFID, 0, 0);
    return HIWORD(defId) == DC_HASDEFID && LOWORD(defId) == ::GetDlgCtrlID(hWnd);
}

bool IsTextOnlyStatic(HWND hWnd) {
    if (!IsClass(hWnd, L"Static")) return false;
    switch (StyleOf(hWnd) & SS_TYPEMASK) {
    case SS_ICON:
    case SS_BITMAP:
    case SS_ENHMETAFILE:
        return false;
    default:
        return true;
    }
}

bool IsDialog(HWND hWnd) { return IsClass(hWnd, L"#32770"); }
bool IsListView(HWND hWnd) { return IsClass(hWnd, WC_LISTVIEWW); }

HRESULT ReturnText(const std::wstring& text, BSTR* pText) {
    if (text.empty()) return S_FALSE;
    *pText = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *pText ? S_OK : E_OUTOFMEMORY;
}

VARIANT ChildVariant(long child) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = child;
    return v;
}

std::wstring ListItemText(HWND list, int item, int column) {
    std::vector<wchar_t> text(512, L'\0');
    LVITEMW lvItem{};
    lvItem.iSubItem = column;
    lvItem.pszText = text.data();
    lvItem.cchTextMax = static_cast<int>(text.size());
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lvItem));
    return text.data();
}

// Every column after the first, as "heading: text", the way a row is read
// out after its name.
std::wstring ListItemDetails(HWND list, int item) {
    std::wstring details;
    for (int column = 1;; ++column) {
        wchar_t heading[128] = {};
        LVCOLUMNW lvColumn{};
        lvColumn.mask = LVCF_TEXT;
        lvColumn.pszText = heading;
        lvColumn.cchTextMax = 128;
        if (!::SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&lvColumn)))
            break;
        if (!details.empty()) details += L", ";
        details += std::wstring(heading) + L": " + ListItemText(list, item, column);
    }
    return details;
}

}  // namespace

std::wstring WithoutMnemonic(const std::wstring& text) {
    std::wstring plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        else if (text[i] == L'&') continue;
        plain += text[i];
    }
    return plain;
}

void DescribeChildControls(HWND dialog) {
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        Described().Describe(child);
}

void SetAccessibleLabel(HWND control, HWND label) { Described().Relate(control, &Relations::labelledBy, label); }

void SetAccessibleDescription(HWND control, HWND describedBy) {
    Described().Relate(control, &Relations::describedBy, describedBy);
}

LRESULT AnswerGetObject(AccessibleWindow* object, DWORD flags, LONG objectId) {
    if (!object) return 0;
    IAccessible* accessible = object;
    accessible->AddRef();
    LRESULT result = 0;
    if (objectId == OBJID_CLIENT && SUCCEEDED(object->Init()))
        result = ::LresultFromObject(__uuidof(IAccessible), flags, accessible);
    accessible->Release();
    // A negative answer is a failure code: the system's own object then.
    return result > 0 ? result : 0;
}

AccessibleWindow::AccessibleWindow(HWND hWnd) : m_hWnd(hWnd) {}

AccessibleWindow::~AccessibleWindow() = default;

HRESULT AccessibleWindow::Init() {
    return ::CreateStdAccessibleObject(m_hWnd, OBJID_CLIENT, __uuidof(IAccessible), m_standard.ReceiveVoid());
}

IUnknown* AccessibleWindow::FindInterface(REFIID riid) {
    return comkit::FindInterface<IAccessible, IDispatch, IOleWindow>(this, riid);
}

// ---- What the standard controls are ----

std::optional<std::wstring> AccessibleWindow::Name(long child) const {
    if (IsItem(child)) return ListItemText(m_hWnd, static_cast<int>(child - 1), 0);
    if (child != CHILDID_SELF) return std::nullopt;
    if (const HWND label = Described().RelationsOf(m_hWnd).labelledBy) return CaptionOf(label);
    if (IsDialog(m_hWnd)) return TextOf(m_hWnd);
    if (IsClass(m_hWnd, L"Button") || IsTextOnlyStatic(m_hWnd)) return CaptionOf(m_hWnd);
    // A picture's window text names its resource, which shows nothing.
    if (IsClass(m_hWnd, L"Static")) return std::wstring();
    return std::nullopt;
}

std::optional<std::wstring> AccessibleWindow::Value(long child) const {
    if (child != CHILDID_SELF || !IsClass(m_hWnd, PROGRESS_CLASSW)) return std::nullopt;
    PBRANGE range{};
    ::SendMessageW(m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const int position = static_cast<int>(::SendMessageW(m_hWnd, PBM_GETPOS, 0, 0));
    const int span = range.iHigh - range.iLow;
    const int percent = span > 0 ? (position - range.iLow) * 100 / span : 0;
    return std::to_wstring(percent) + L"%";
}

std::optional<std::wstring> AccessibleWindow::Description(long child) const {
    if (IsItem(child)) return ListItemDetails(m_hWnd, static_cast<int>(child - 1));
    if (child != CHILDID_SELF) return std::nullopt;
    if (const HWND describedBy = Described().RelationsOf(m_hWnd).describedBy) return CaptionOf(describedBy);
    return std::nullopt;
}

std::optional<long> AccessibleWindow::Role(long child) const {
    if (IsItem(child)) return ROLE_SYSTEM_LISTITEM;
    if (child != CHILDID_SELF) return std::nullopt;
    if (IsDialog(m_hWnd)) return ROLE_SYSTEM_DIALOG;
    if (IsListView(m_hWnd)) return ROLE_SYSTEM_LIST;
    if (IsClass(m_hWnd, PROGRESS_CLASSW)) return ROLE_SYSTEM_PROGRESSBAR;
    if (IsClass(m_hWnd, L"Edit")) return ROLE_SYSTEM_TEXT;
    if (IsClass(m_hWnd, L"Static")) return IsTextOnlyStatic(m_hWnd) ? ROLE_SYSTEM_STATICTEXT : ROLE_SYSTEM_GRAPHIC;
    if (!IsClass(m_hWnd, L"Button")) return std::nullopt;
    switch (StyleOf(m_hWnd) & BS_TYPEMASK) {
    case BS_GROUPBOX: return ROLE_SYSTEM_GROUPING;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE: return ROLE_SYSTEM_CHECKBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return ROLE_SYSTEM_RADIOBUTTON;
    default: return ROLE_SYSTEM_PUSHBUTTON;
    }
}

long AccessibleWindow::State(long child, long standard) const {
    const bool listFocused = ::GetFocus() == m_hWnd;
    if (IsItem(child)) {
        const int item = static_cast<int>(child - 1);
        const UINT itemState = static_cast<UINT>(
            ::SendMessageW(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_SELECTED | LVIS_FOCUSED));
        long state = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
        if (itemState & LVIS_SELECTED) state |= STATE_SYSTEM_SELECTED;
        if ((itemState & LVIS_FOCUSED) && listFocused) state |= STATE_SYSTEM_FOCUSED;
        return state;
    }
    if (child != CHILDID_SELF) return standard;

    long state = standard & ~(STATE_SYSTEM_FOCUSED | STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_INVISIBLE);
    if (!::IsWindowVisible(m_hWnd)) state |= STATE_SYSTEM_INVISIBLE;
    const bool enabled = ::IsWindowEnabled(m_hWnd) != FALSE;
    if (!enabled) state |= STATE_SYSTEM_UNAVAILABLE;
    if (::GetFocus() == m_hWnd) state |= STATE_SYSTEM_FOCUSED;

    const bool takesFocus = IsPushButton(m_hWnd) || IsListView(m_hWnd) || IsClass(m_hWnd, L"Edit");
    if (takesFocus && enabled) state |= STATE_SYSTEM_FOCUSABLE;
    else if (!IsDialog(m_hWnd)) state &= ~STATE_SYSTEM_FOCUSABLE;
    if (IsPushButton(m_hWnd)) {
        if (IsDefaultButton(m_hWnd)) state |= STATE_SYSTEM_DEFAULT;
        if (::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0) & BST_PUSHED) state |= STATE_SYSTEM_PRESSED;
    }
    if (IsClass(m_hWnd, L"Static") || IsClass(m_hWnd, PROGRESS_CLASSW)) state |= STATE_SYSTEM_READONLY;
    return state;
}

std::optional<std::wstring> AccessibleWindow::DefaultAction(long child) const {
    if (child == CHILDID_SELF && IsPushButton(m_hWnd)) return std::wstring(L"Press");
    return std::nullopt;
}

std::optional<HRESULT> AccessibleWindow::DoDefaultAction(long child) {
    if (child != CHILDID_SELF || !IsPushButton(m_hWnd)) return std::nullopt;
    if (!::IsWindowEnabled(m_hWnd)) return E_FAIL;
    // Posted, as a click arrives: whatever the press opens (a modal
    // dialog) must not hold up the screen reader's call.
    return ::PostMessageW(m_hWnd, BM_CLICK, 0, 0) ? S_OK : E_FAIL;
}

long AccessibleWindow::ItemCount() const {
    if (!IsListView(m_hWnd)) return -1;
    return static_cast<long>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
}

std::optional<RECT> AccessibleWindow::ItemRect(long child) const {
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    if (!::SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(child - 1), reinterpret_cast<LPARAM>(&rect)))
        return std::nullopt;
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

long AccessibleWindow::FocusedItem() const {
    if (::GetFocus() != m_hWnd || ItemCount() < 0) return 0;
    const LRESULT item = ::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
    return item < 0 ? 0 : static_cast<long>(item + 1);
}

// ---- Plumbing ----

bool AccessibleWindow::IsItem(long child) const {
    if (child == CHILDID_SELF) return false;
    const long count = ItemCount();
    return count >= 0 && child >= 1 && child <= count;
}

bool AccessibleWindow::ChildrenAreWindows() const { return ItemCount() < 0 && IsDialog(m_hWnd); }

HRESULT AccessibleWindow::ChildWindowObject(HWND child, VARIANT* pvarResult) {
    ::VariantInit(pvarResult);
    if (!child) return S_FALSE;
    IDispatch* object = nullptr;
    const HRESULT hr = ::AccessibleObjectFromWindow(child, OBJID_CLIENT, __uuidof(IDispatch),
                                                    reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return hr;
    pvarResult->vt = VT_DISPATCH;
    pvarResult->pdispVal = object;
    return S_OK;
}

namespace {
// The child id a VARIANT names, or -1 when it names none.
long ChildIdOf(const VARIANT& v) { return v.vt == VT_I4 ? v.lVal : -1; }
}  // namespace

STDMETHODIMP AccessibleWindow::GetTypeInfoCount(UINT* pctinfo) {
    return m_standard ? m_standard->GetTypeInfoCount(pctinfo) : E_FAIL;
}
STDMETHODIMP AccessibleWindow::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    return m_standard ? m_standard->GetTypeInfo(iTInfo, lcid, ppTInfo) : E_FAIL;
}
STDMETHODIMP AccessibleWindow::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                             DISPID* rgDispId) {
    return m_standard ? m_standard->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId) : E_FAIL;
}
STDMETHODIMP AccessibleWindow::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                      DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                      UINT* puArgErr) {
    return m_standard ? m_standard->Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo,
                                           puArgErr)
                      : E_FAIL;
}

STDMETHODIMP AccessibleWindow::get_accParent(IDispatch** ppdispParent) {
    return m_standard->get_accParent(ppdispParent);
}

STDMETHODIMP AccessibleWindow::get_accChildCount(long* pcountChildren) {
    if (!pcountChildren) return E_POINTER;
    const long items = ItemCount();
    if (items >= 0) {
        *pcountChildren = items;
        return S_OK;
    }
    if (!ChildrenAreWindows()) return m_standard->get_accChildCount(pcountChildren);
    long count = 0;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) ++count;
    *pcountChildren = count;
    return S_OK;
}

STDMETHODIMP AccessibleWindow::get_accChild(VARIANT varChild, IDispatch** ppdispChild) {
    if (!ppdispChild) return E_POINTER;
    *ppdispChild = nullptr;
    const long child = ChildIdOf(varChild);
    if (IsItem(child)) return S_FALSE;  // an item has no object of its own
    if (!ChildrenAreWindows()) return m_standard->get_accChild(varChild, ppdispChild);
    if (child < 1) return E_INVALIDARG;
    HWND hWndChild = ::GetWindow(m_hWnd, GW_CHILD);
    for (long i = 1; hWndChild && i < child; ++i) hWndChild = ::GetWindow(hWndChild, GW_HWNDNEXT);
    if (!hWndChild) return E_INVALIDARG;
    VARIANT object;
    const HRESULT hr = ChildWindowObject(hWndChild, &object);
    if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
    *ppdispChild = object.pdispVal;
    return S_OK;
}

STDMETHODIMP AccessibleWindow::get_accName(VARIANT varChild, BSTR* pszName) {
    if (!pszName) return E_POINTER;
    *pszName = nullptr;
    if (const auto name = Name(ChildIdOf(varChild))) return ReturnText(*name, pszName);
    return m_standard->get_accName(varChild, pszName);
}

STDMETHODIMP AccessibleWindow::get_accValue(VARIANT varChild, BSTR* pszValue) {
    if (!pszValue) return E_POINTER;
    *pszValue = nullptr;
    const long child = ChildIdOf(varChild);
    if (const auto value = Value(child)) return ReturnText(*value, pszValue);
    if (IsItem(child)) return S_FALSE;
    return m_standard->get_accValue(varChild, pszValue);
}

STDMETHODIMP AccessibleWindow::get_accDescription(VARIANT varChild, BSTR* pszDescription) {
    if (!pszDescription) return E_POINTER;
    *pszDescription = nullptr;
    if (const auto description = Description(ChildIdOf(varChild))) return ReturnText(*description, pszDescription);
    return m_standard->get_accDescription(varChild, pszDescription);
}

STDMETHODIMP AccessibleWindow::get_accRole(VARIANT varChild, VARIANT* pvarRole) {
    if (!pvarRole) return E_POINTER;
    const auto role = Role(ChildIdOf(varChild));
    if (!role) return m_standard->get_accRole(varChild, pvarRole);
    *pvarRole = ChildVariant(*role);
    return S_OK;
}

STDMETHODIMP AccessibleWindow::get_accState(VARIANT varChild, VARIANT* pvarState) {
    if (!pvarState) return E_POINTER;
    const long child = ChildIdOf(varChild);
    long standard = 0;
    if (!IsItem(child)) {
        VARIANT answer;
        ::VariantInit(&answer);
        const HRESULT hr = m_standard->get_accState(varChild, &answer);
        if (FAILED(hr)) return hr;
        if (answer.vt == VT_I4) standard = answer.lVal;
        ::VariantClear(&answer);
    }
    *pvarState = ChildVariant(State(child, standard));
    return S_OK;
}

STDMETHODIMP AccessibleWindow::get_accHelp(VARIANT varChild, BSTR* pszHelp) {
    if (!pszHelp) return E_POINTER;
    *pszHelp = nullptr;
    if (IsItem(ChildIdOf(varChild))) return S_FALSE;
    return m_standard->get_accHelp(varChild, pszHelp);
}

STDMETHODIMP AccessibleWindow::get_accHelpTopic(BSTR* pszHelpFile, VARIANT varChild, long* pidTopic) {
    if (!pszHelpFile || !pidTopic) return E_POINTER;
    *pszHelpFile = nullptr;
    *pidTopic = 0;
    if (IsItem(ChildIdOf(varChild))) return S_FALSE;
    return m_standard->get_accHelpTopic(pszHelpFile, varChild, pidTopic);
}

STDMETHODIMP AccessibleWindow::get_accKeyboardShortcut(VARIANT varChild, BSTR* pszKeyboardShortcut) {
    if (!pszKeyboardShortcut) return E_POINTER;
    *pszKeyboardShortcut = nullptr;
    if (IsItem(ChildIdOf(varChild))) return S_FALSE;
    return m_standard->get_accKeyboardShortcut(varChild, pszKeyboardShortcut);
}

STDMETHODIMP AccessibleWindow::get_accFocus(VARIANT* pvarChild) {
    if (!pvarChild) return E_POINTER;
    if (ItemCount() >= 0) {
        const long item = FocusedItem();
        if (item > 0) {
            *pvarChild = ChildVariant(item);
            return S_OK;
        }
    }
    if (ChildrenAreWindows()) {
        HWND focus = ::GetFocus();
        while (focus && ::GetParent(focus) != m_hWnd && (StyleOf(focus) & WS_CHILD)) focus = ::GetParent(focus);
        if (focus && ::GetParent(focus) == m_hWnd) return ChildWindowObject(focus, pvarChild);
    }
    return m_standard->get_accFocus(pvarChild);
}

STDMETHODIMP AccessibleWindow::get_accSelection(VARIANT* pvarChildren) {
    return m_standard->get_accSelection(pvarChildren);
}

STDMETHODIMP AccessibleWindow::get_accDefaultAction(VARIANT varChild, BSTR* pszDefaultAction) {
    if (!pszDefaultAction) return E_POINTER;
    *pszDefaultAction = nullptr;
    const long child = ChildIdOf(varChild);
    if (const auto action = DefaultAction(child)) return ReturnText(*action, pszDefaultAction);
    if (IsItem(child)) return S_FALSE;
    return m_standard->get_accDefaultAction(varChild, pszDefaultAction);
}

STDMETHODIMP AccessibleWindow::accSelect(long flagsSelect, VARIANT varChild) {
    if (IsItem(ChildIdOf(varChild))) return E_NOTIMPL;
    return m_standard->accSelect(flagsSelect, varChild);
}

STDMETHODIMP AccessibleWindow::accLocation(long* pxLeft, long* pyTop, long* pcxWidth, long* pcyHeight,
                                           VARIANT varChild) {
    const long child = ChildIdOf(varChild);
    if (!IsItem(child)) return m_standard->accLocation(pxLeft, pyTop, pcxWidth, pcyHeight, varChild);
    if (!pxLeft || !pyTop || !pcxWidth || !pcyHeight) return E_POINTER;
    const auto rect = ItemRect(child);
    if (!rect) return S_FALSE;
    *pxLeft = rect->left;
    *pyTop = rect->top;
    *pcxWidth = rect->right - rect->left;
    *pcyHeight = rect->bottom - rect->top;
    return S_OK;
}

STDMETHODIMP AccessibleWindow::accNavigate(long navDir, VARIANT varStart, VARIANT* pvarEndUpAt) {
    if (!pvarEndUpAt) return E_POINTER;
    ::VariantInit(pvarEndUpAt);
    const long start = ChildIdOf(varStart);
    const long items = ItemCount();
    const bool first = navDir == NAVDIR_FIRSTCHILD;
    const bool last = navDir == NAVDIR_LASTCHILD;
    const bool next = navDir == NAVDIR_NEXT || navDir == NAVDIR_DOWN;
    const bool previous = navDir == NAVDIR_PREVIOUS || navDir == NAVDIR_UP;

    if (IsItem(start)) {
        const long to = next ? start + 1 : previous ? start - 1 : 0;
        if (!next && !previous) return first || last ? E_INVALIDARG : S_FALSE;
        if (to < 1 || to > items) return S_FALSE;
        *pvarEndUpAt = ChildVariant(to);
        return S_OK;
    }
    if (start != CHILDID_SELF) return m_standard->accNavigate(navDir, varStart, pvarEndUpAt);
    if ((first || last) && items >= 0) {
        if (items == 0) return S_FALSE;
        *pvarEndUpAt = ChildVariant(first ? 1 : items);
        return S_OK;
    }
    if ((first || last) && ChildrenAreWindows()) {
        HWND child = ::GetWindow(m_hWnd, GW_CHILD);
        if (child && last) child = ::GetWindow(child, GW_HWNDLAST);
        return ChildWindowObject(child, pvarEndUpAt);
    }
    if ((navDir == NAVDIR_NEXT || navDir == NAVDIR_PREVIOUS) && (StyleOf(m_hWnd) & WS_CHILD))
        return ChildWindowObject(::GetWindow(m_hWnd, navDir == NAVDIR_NEXT ? GW_HWNDNEXT : GW_HWNDPREV), pvarEndUpAt);
    return m_standard->accNavigate(navDir, varStart, pvarEndUpAt);
}

STDMETHODIMP AccessibleWindow::accHitTest(long xLeft, long yTop, VARIANT* pvarChild) {
    if (!pvarChild) return E_POINTER;
    if (ItemCount() > 0) {
        LVHITTESTINFO hit{};
        hit.pt = POINT{xLeft, yTop};
        ::ScreenToClient(m_hWnd, &hit.pt);
        const LRESULT item = ::SendMessageW(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (item >= 0) {
            *pvarChild = ChildVariant(static_cast<long>(item + 1));
            return S_OK;
        }
    }
    return m_standard->accHitTest(xLeft, yTop, pvarChild);
}

STDMETHODIMP AccessibleWindow::accDoDefaultAction(VARIANT varChild) {
    const long child = ChildIdOf(varChild);
    if (const auto result = DoDefaultAction(child)) return *result;
    if (IsItem(child)) return DISP_E_MEMBERNOTFOUND;
    return m_standard->accDoDefaultAction(varChild);
}

STDMETHODIMP AccessibleWindow::put_accName(VARIANT, BSTR) { return E_NOTIMPL; }
STDMETHODIMP AccessibleWindow::put_accValue(VARIANT, BSTR) { return E_NOTIMPL; }

STDMETHODIMP AccessibleWindow::GetWindow(HWND* phwnd) {
    if (!phwnd) return E_POINTER;
    *phwnd = m_hWnd;
    return S_OK;
}

STDMETHODIMP AccessibleWindow::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

}  // namespace dlgkit
