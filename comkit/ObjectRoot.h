// Reference counting and interface lookup shared by every COM class of the
// program. A class derives from ObjectRoot<Model> and from its interfaces and
// leaves IUnknown to one of the wrappers in Object.h.
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace comkit {

// Free-threaded classes may be called on any thread: their counts change
// atomically.
struct MultiThreadModel {
    static LONG Increment(LONG* value) { return InterlockedIncrement(value); }
    static LONG Decrement(LONG* value) { return InterlockedDecrement(value); }
};

// Apartment classes are only ever called on the thread that made them.
struct SingleThreadModel {
    static LONG Increment(LONG* value) { return ++*value; }
    static LONG Decrement(LONG* value) { return --*value; }
};

template <class ThreadModel>
class ObjectRoot {
public:
    ObjectRoot() = default;
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    ULONG InternalAddRef() { return static_cast<ULONG>(ThreadModel::Increment(&m_lRef)); }
    ULONG InternalRelease() { return static_cast<ULONG>(ThreadModel::Decrement(&m_lRef)); }

private:
    LONG m_lRef = 0;
};

namespace detail {
template <class T>
IUnknown* MatchInterface(T*, REFIID) {
    return nullptr;
}
template <class Itf, class... Rest, class T>
IUnknown* MatchInterface(T* self, REFIID riid) {
    if (IsEqualIID(riid, __uuidof(Itf))) return static_cast<Itf*>(self);
    return MatchInterface<Rest...>(self, riid);
}
}  // namespace detail

// The interface of `self` that `riid` names, among the listed ones, or null.
// IUnknown is answered with the first: that pointer is the object's identity.
// Used as: IUnknown* FindInterface(REFIID riid) { return FindInterface<IA, IB>(this, riid); }
template <class First, class... Rest, class T>
IUnknown* FindInterface(T* self, REFIID riid) {
    if (IsEqualIID(riid, IID_IUnknown)) return static_cast<First*>(self);
    return detail::MatchInterface<First, Rest...>(self, riid);
}

}  // namespace comkit
