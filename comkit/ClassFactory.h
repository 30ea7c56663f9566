#pragma once
#include <windows.h>
#include <unknwn.h>

#include "comkit/Module.h"
#include "comkit/ObjectRoot.h"

namespace comkit {

// Makes objects of one class through its creation function. A factory does
// not keep the module loaded; LockServer does.
class ClassFactory : public ObjectRoot<MultiThreadModel>, public IClassFactory {
public:
    explicit ClassFactory(CreatorFunction create) : m_create(create) {}

    IUnknown* FindInterface(REFIID riid) { return comkit::FindInterface<IClassFactory>(this, riid); }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    CreatorFunction m_create;
};

// A new factory for `create`, handed out through `riid`.
HRESULT CreateClassFactory(CreatorFunction create, REFIID riid, void** ppv);

}  // namespace comkit
