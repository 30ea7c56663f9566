#pragma once
// What a screen reader learns about a window. The system's standard object
// for a control (CreateStdAccessibleObject) knows its text, place and
// enabled state; what it gets wrong or does not know (under Wine every
// control is a "client", a list has no rows, a list named by a caption
// elsewhere has no name) is answered here, and everything else is handed to
// the standard object.
#include <windows.h>
#include <ole2.h>
#include <oleacc.h>

#include <new>
#include <optional>
#include <string>

#include "comkit/ComPtr.h"
#include "comkit/Object.h"
#include "comkit/ObjectRoot.h"

namespace dlgkit {

// The IAccessible of one window's client area. A control class with more to
// say derives from it and overrides the questions it answers itself; every
// question left unanswered goes to the standard object. Child id 0
// (CHILDID_SELF) is the window itself; ids 1..ItemCount() are its items
// (the rows of a list view), which are parts of the window, not windows.
class AccessibleWindow : public comkit::ObjectRoot<comkit::MultiThreadModel>,
                         public IAccessible,
                         public IOleWindow {
public:
    explicit AccessibleWindow(HWND hWnd);
    virtual ~AccessibleWindow();

    // Makes the standard object to delegate to; fails when the system has
    // none for the window.
    HRESULT Init();

    IUnknown* FindInterface(REFIID riid);

    // IDispatch: the standard object's.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IAccessible.
    STDMETHODIMP get_accParent(IDispatch** ppdispParent) override;
    STDMETHODIMP get_accChildCount(long* pcountChildren) override;
    STDMETHODIMP get_accChild(VARIANT varChild, IDispatch** ppdispChild) override;
    STDMETHODIMP get_accName(VARIANT varChild, BSTR* pszName) override;
    STDMETHODIMP get_accValue(VARIANT varChild, BSTR* pszValue) override;
    STDMETHODIMP get_accDescription(VARIANT varChild, BSTR* pszDescription) override;
    STDMETHODIMP get_accRole(VARIANT varChild, VARIANT* pvarRole) override;
    STDMETHODIMP get_accState(VARIANT varChild, VARIANT* pvarState) override;
    STDMETHODIMP get_accHelp(VARIANT varChild, BSTR* pszHelp) override;
    STDMETHODIMP get_accHelpTopic(BSTR* pszHelpFile, VARIANT varChild, long* pidTopic) override;
    STDMETHODIMP get_accKeyboardShortcut(VARIANT varChild, BSTR* pszKeyboardShortcut) override;
    STDMETHODIMP get_accFocus(VARIANT* pvarChild) override;
    STDMETHODIMP get_accSelection(VARIANT* pvarChildren) override;
    STDMETHODIMP get_accDefaultAction(VARIANT varChild, BSTR* pszDefaultAction) override;
    STDMETHODIMP accSelect(long flagsSelect, VARIANT varChild) override;
    STDMETHODIMP accLocation(long* pxLeft, long* pyTop, long* pcxWidth, long* pcyHeight,
                             VARIANT varChild) override;
    STDMETHODIMP accNavigate(long navDir, VARIANT varStart, VARIANT* pvarEndUpAt) override;
    STDMETHODIMP accHitTest(long xLeft, long yTop, VARIANT* pvarChild) override;
    STDMETHODIMP accDoDefaultAction(VARIANT varChild) override;
    STDMETHODIMP put_accName(VARIANT varChild, BSTR szName) override;
    STDMETHODIMP put_accValue(VARIANT varChild, BSTR szValue) override;

    // IOleWindow: which window this object stands for.
    STDMETHODIMP GetWindow(HWND* phwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL fEnterMode) override;

protected:
    // The answers a class may give itself; nullopt leaves the question to
    // the standard object. The defaults describe the standard controls by
    // their window class and style.
    virtual std::optional<std::wstring> Name(long child) const;
    virtual std::optional<std::wstring> Value(long child) const;
    virtual std::optional<std::wstring> Description(long child) const;
    virtual std::optional<long> Role(long child) const;
    // The state, given the standard object's answer (0 when it has none).
    virtual long State(long child, long standard) const;
    virtual std::optional<std::wstring> DefaultAction(long child) const;
    virtual std::optional<HRESULT> DoDefaultAction(long child);

    // The number of items, or -1 when the children are the standard
    // object's (child windows are handed out as their own client objects).
    virtual long ItemCount() const;
    // An item's rectangle on the screen.
    virtual std::optional<RECT> ItemRect(long child) const;
    // The item that has the keyboard focus, or 0.
    virtual long FocusedItem() const;

    HWND m_hWnd;

private:
    bool IsItem(long child) const;
    bool ChildrenAreWindows() const;
    // The object a client sees for a child window of this one.
    static HRESULT ChildWindowObject(HWND child, VARIANT* pvarResult);

    comkit::ComPtr<IAccessible> m_standard;
};

// Answers a window's WM_GETOBJECT with the object made for it: for the
// client area (the object a screen reader asks for) the new object,
// otherwise 0, which leaves the question to the system. object is a new one
// that nobody holds yet; a null object answers 0 too.
LRESULT AnswerGetObject(AccessibleWindow* object, DWORD flags, LONG objectId);

// A control's WM_GETOBJECT handler: answers a request for its client area
// with a new T made for hWnd, anything else with 0 (then the window's default
// processing answers).
template <class T>
LRESULT AnswerClientObject(HWND hWnd, DWORD flags, LONG objectId) {
    if (objectId != OBJID_CLIENT) return 0;
    return AnswerGetObject(new (std::nothrow) comkit::Object<T, false>(hWnd), flags, objectId);
}

// Gives every child window of dialog an answer to WM_GETOBJECT that says
// what the control is, unless the control's own class answers it. Once per
// dialog, when its controls exist.
void DescribeChildControls(HWND dialog);
// The name of control is the text of label, a caption placed apart from it
// (a screen reader otherwise names a control after the text just before it
// in the tab order).
void SetAccessibleLabel(HWND control, HWND label);
// The text of describedBy is read with control, as its description.
void SetAccessibleDescription(HWND control, HWND describedBy);

// The text a screen reader reads for a control's caption: the window text
// with the ampersands that mark a mnemonic removed ("&&" stays one "&").
std::wstring WithoutMnemonic(const std::wstring& text);

}  // namespace dlgkit
