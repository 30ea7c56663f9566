/*
 * Wraps a creator function in a heap-made COM class factory, whose CreateInstance passes requests
 * on to that function.
 */
#include "comkit/ClassFactory.h"

#include <new>

#include "comkit/Object.h"

namespace comkit {

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Aggregation rules are left to the creator: outer arrives here unchecked, whatever riid asks
    // for.
    return m_create(outer, riid, ppv);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
    // The factory keeps no lock state itself; calls on different factories act on the current
    // module.
    if (lock) {
        CurrentModule().Lock();
    } else {
        CurrentModule().Unlock();
    }
    return S_OK;
}

HRESULT CreateClassFactory(CreatorFunction create, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // A factory is not one of the module's live objects.
    auto* factory = new (std::nothrow) Object<ClassFactory, false>(create);
    if (!factory) return E_OUTOFMEMORY;
    return detail::TakeFirstReference(factory, riid, ppv);
}

}  // namespace comkit
