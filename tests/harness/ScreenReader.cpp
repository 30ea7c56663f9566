#include "tests/harness/ScreenReader.h"

#include <utility>

#include "tests/harness/TestPaths.h"

namespace testing_support {

namespace {

VARIANT ChildVariant(long childId) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = childId;
    return v;
}

// A BSTR answer as text; empty for none.
template <class Getter>
std::wstring TextAnswer(Getter get) {
    BSTR text = nullptr;
    const HRESULT hr = get(&text);
    std::wstring result = SUCCEEDED(hr) && text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return result;
}

long LongAnswer(const VARIANT& v) { return v.vt == VT_I4 ? v.lVal : 0; }

// A VARIANT that holds an object or a child id, as a reference of its own.
AccessibleRef RefFromVariant(IAccessible* parent, VARIANT& v) {
    AccessibleRef ref;
    if (v.vt == VT_I4) {
        if (v.lVal == CHILDID_SELF) return ref;
        parent->AddRef();
        *ref.object.Receive() = parent;
        ref.childId = v.lVal;
    } else if (v.vt == VT_DISPATCH && v.pdispVal) {
        v.pdispVal->QueryInterface(__uuidof(IAccessible), ref.object.ReceiveVoid());
    }
    VariantClear(&v);
    return ref;
}

}  // namespace

comkit::ComPtr<IAccessible> ScreenReader::ObjectOf(HWND hWnd) {
    comkit::ComPtr<IAccessible> object;
    AccessibleObjectFromWindow(hWnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible), object.ReceiveVoid());
    return object;
}

AccessibleElement ScreenReader::Read(IAccessible* object, long childId) {
    AccessibleElement element;
    element.childId = childId;
    if (!object) return element;
    WindowFromAccessibleObject(object, &element.hWnd);
    const VARIANT child = ChildVariant(childId);
    element.name = TextAnswer([&](BSTR* t) { return object->get_accName(child, t); });
    element.value = TextAnswer([&](BSTR* t) { return object->get_accValue(child, t); });
    element.description = TextAnswer([&](BSTR* t) { return object->get_accDescription(child, t); });
    element.defaultAction = TextAnswer([&](BSTR* t) { return object->get_accDefaultAction(child, t); });
    VARIANT answer;
    VariantInit(&answer);
    if (SUCCEEDED(object->get_accRole(child, &answer))) element.role = LongAnswer(answer);
    VariantClear(&answer);
    if (SUCCEEDED(object->get_accState(child, &answer))) element.state = LongAnswer(answer);
    VariantClear(&answer);
    return element;
}

AccessibleElement ScreenReader::ReadWindow(HWND hWnd) { return Read(ObjectOf(hWnd).get()); }

std::vector<AccessibleRef> ScreenReader::Children(IAccessible* parent) {
    std::vector<AccessibleRef> children;
    long count = 0;
    if (!parent || FAILED(parent->get_accChildCount(&count)) || count <= 0) return children;
    std::vector<VARIANT> answers(static_cast<size_t>(count));
    long obtained = 0;
    if (FAILED(AccessibleChildren(parent, 0, count, answers.data(), &obtained))) return children;
    for (long i = 0; i < obtained; ++i) children.push_back(RefFromVariant(parent, answers[static_cast<size_t>(i)]));
    return children;
}

AccessibleRef ScreenReader::Navigate(IAccessible* object, long childId, long navDir) {
    VARIANT end;
    VariantInit(&end);
    if (!object || object->accNavigate(navDir, ChildVariant(childId), &end) != S_OK) {
        VariantClear(&end);
        return AccessibleRef{};
    }
    return RefFromVariant(object, end);
}

std::string RoleText(long role) {
    wchar_t text[128] = {};
    GetRoleTextW(static_cast<DWORD>(role), text, 128);
    return Utf8(text) + " (" + std::to_string(role) + ")";
}

std::string StateText(long state) {
    std::string text;
    for (DWORD bit = 1; bit != 0 && bit <= static_cast<DWORD>(STATE_SYSTEM_VALID); bit <<= 1) {
        if (!(static_cast<DWORD>(state) & bit)) continue;
        wchar_t name[128] = {};
        GetStateTextW(bit, name, 128);
        if (!text.empty()) text += ", ";
        text += Utf8(name);
    }
    return text.empty() ? "normal" : text;
}

std::string Describe(const AccessibleElement& e) {
    return "name \"" + Utf8(e.name) + "\", role " + RoleText(e.role) + ", state {" + StateText(e.state) +
           "}, value \"" + Utf8(e.value) + "\", description \"" + Utf8(e.description) + "\", default action \"" +
           Utf8(e.defaultAction) + "\"";
}

}  // namespace testing_support
