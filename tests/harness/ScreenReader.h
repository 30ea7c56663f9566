#pragma once
// A test client that reads windows the way a screen reader does: it asks a
// window for the object of its client area (AccessibleObjectFromWindow, that
// is WM_GETOBJECT and the system's standard object behind it) and reads
// name, role, state, value, description and default action, walks the
// children and presses the default action.
#include <windows.h>
#include <oleacc.h>

#include <string>
#include <vector>

#include "comkit/Apartment.h"
#include "comkit/ComPtr.h"

namespace testing_support {

// One element as a screen reader reads it: a window's object (childId 0) or
// one of its items.
struct AccessibleElement {
    HWND hWnd = nullptr;  // the window the object stands for (IOleWindow), if it tells
    long childId = CHILDID_SELF;
    std::wstring name;
    std::wstring value;
    std::wstring description;
    std::wstring defaultAction;
    long role = 0;
    long state = 0;
};

// One object and the child id it is asked about.
struct AccessibleRef {
    comkit::ComPtr<IAccessible> object;
    long childId = CHILDID_SELF;
};

class ScreenReader {
public:
    // COM for the calling thread, which the client needs.
    ScreenReader() = default;

    // The object of the window's client area; empty when there is none.
    static comkit::ComPtr<IAccessible> ObjectOf(HWND hWnd);
    static AccessibleElement Read(IAccessible* object, long childId = CHILDID_SELF);
    static AccessibleElement ReadWindow(HWND hWnd);

    // The children as AccessibleChildren hands them out: objects of their
    // own, or items (child ids) of the parent.
    static std::vector<AccessibleRef> Children(IAccessible* parent);
    // accNavigate from (object, childId) in direction navDir; an empty
    // object when it ends nowhere. An item answer keeps the object.
    static AccessibleRef Navigate(IAccessible* object, long childId, long navDir);
    static AccessibleElement Read(const AccessibleRef& ref) { return Read(ref.object.get(), ref.childId); }

private:
    comkit::ComApartment m_apartment;
};

// "push button", "link", ... as the system words a role.
std::string RoleText(long role);
// The names of the state bits, for failure messages.
std::string StateText(long state);
// The element in one line, for failure messages.
std::string Describe(const AccessibleElement& element);

}  // namespace testing_support
