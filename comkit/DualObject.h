// The base of a class that implements one dual interface and describes
// itself through IProvideClassInfo: its interface lookup and its in-process
// creation.
#pragma once
#include <windows.h>

#include "comkit/Dispatch.h"
#include "comkit/Object.h"
#include "comkit/ObjectRoot.h"

namespace comkit {

template <class Derived, class Itf, const DispatchTable& Table, const CLSID& Clsid, class ThreadModel>
class DualObject : public ObjectRoot<ThreadModel>, public DualInterface<Itf, Table>, public ProvideClassInfo<Clsid> {
public:
    // On success *ppItf holds the only reference; *ppObject (when asked for)
    // is the object behind it, valid as long as that reference lives.
    static HRESULT CreateInstance(Itf** ppItf, Derived** ppObject = nullptr) {
        return comkit::CreateInstance<Derived, Itf>(ppItf, ppObject);
    }

    IUnknown* FindInterface(REFIID riid) {
        return comkit::FindInterface<Itf, IDispatch, IProvideClassInfo>(this, riid);
    }

protected:
    DualObject() = default;
};

}  // namespace comkit
