// The wrappers that give a class T (an ObjectRoot with a FindInterface
// member) its IUnknown, and the creation functions built on them. T's own
// constructor runs before the wrapper's, so T must not reach out through
// IUnknown while it is being constructed.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <new>
#include <utility>

#include "comkit/Module.h"

namespace comkit {

// A stand-alone object: it counts its own references and deletes itself with
// the last one. While it lives it keeps the module loaded, unless it is a
// piece of the module's own machinery (LocksModule false).
template <class T, bool LocksModule = true>
class Object final : public T {
public:
    template <class... Args>
    explicit Object(Args&&... args) : T(std::forward<Args>(args)...) {
        if (LocksModule) CurrentModule().Lock();
    }
    ~Object() {
        if (LocksModule) CurrentModule().Unlock();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        IUnknown* found = this->FindInterface(riid);
        *ppv = found;
        if (!found) return E_NOINTERFACE;
        found->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return this->InternalAddRef(); }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG count = this->InternalRelease();
        if (count == 0) delete this;
        return count;
    }
};

// The inner part of an aggregated object: every IUnknown call on T's
// interfaces goes to the outer object.
template <class T>
class ContainedObject final : public T {
public:
    explicit ContainedObject(IUnknown* outer) : m_pOuter(outer) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return m_pOuter->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pOuter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pOuter->Release(); }

private:
    IUnknown* m_pOuter;  // not counted: the outer object owns us
};

// An object aggregated by an outer one: this is the non-delegating
// IUnknown that only the outer object holds.
template <class T>
class AggregatedObject final : public IUnknown {
public:
    explicit AggregatedObject(IUnknown* outer) : m_contained(outer) { CurrentModule().Lock(); }
    ~AggregatedObject() { CurrentModule().Unlock(); }
    AggregatedObject(const AggregatedObject&) = delete;
    AggregatedObject& operator=(const AggregatedObject&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        IUnknown* found = m_contained.FindInterface(riid);
        *ppv = found;
        if (!found) return E_NOINTERFACE;
        found->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_contained.InternalAddRef(); }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG count = m_contained.InternalRelease();
        if (count == 0) delete this;
        return count;
    }

    T* Inner() { return &m_contained; }

private:
    ContainedObject<T> m_contained;
};

namespace detail {
// Hands out the object's first reference through `riid`; an object nobody
// took is destroyed again.
template <class Wrapper>
HRESULT TakeFirstReference(Wrapper* object, REFIID riid, void** ppv) {
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}
}  // namespace detail

// The creation function of T for the object map and class factories.
template <class T>
HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) {
        // An aggregated object is only ever reachable through its outer
        // object, which must hold our non-delegating IUnknown.
        if (!IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) AggregatedObject<T>(outer);
        if (!object) return E_OUTOFMEMORY;
        return detail::TakeFirstReference(object, riid, ppv);
    }
    auto* object = new (std::nothrow) Object<T>();
    if (!object) return E_OUTOFMEMORY;
    return detail::TakeFirstReference(object, riid, ppv);
}

// In-process creation: on success *ppItf holds the only reference, and
// *ppObject (when asked for) is the object behind it, valid as long as that
// reference lives.
template <class T, class Itf>
HRESULT CreateInstance(Itf** ppItf, T** ppObject = nullptr) {
    if (!ppItf) return E_POINTER;
    *ppItf = nullptr;
    if (ppObject) *ppObject = nullptr;
    auto* object = new (std::nothrow) Object<T>();
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr =
        detail::TakeFirstReference(object, __uuidof(Itf), reinterpret_cast<void**>(ppItf));
    if (SUCCEEDED(hr) && ppObject) *ppObject = object;
    return hr;
}

}  // namespace comkit
