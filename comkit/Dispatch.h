// IDispatch for dual interfaces from a table of their members, and the type
// information that the program file's type library gives about them.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

#include <cstddef>

namespace comkit {

constexpr UINT kMaxDispatchParams = 3;

// One method as Invoke calls it. The parameter types are the types the
// arguments are converted to: VT_I4 (32-bit integers, VT_UI4 taken as it
// is), VT_I8 (64-bit integers, VT_UI8 taken as it is) or VT_BSTR.
// `call` gets the interface and the converted arguments in parameter order.
struct DispatchMethod {
    DISPID id;
    UINT paramCount;
    VARTYPE paramTypes[kMaxDispatchParams];
    HRESULT (*call)(IDispatch* itf, VARIANT* const* args);
};

// A method name with its DISPID, or a parameter name with its position.
struct DispatchName {
    const wchar_t* name;
    DISPID id;
};

struct DispatchTable {
    const IID* iid;
    const DispatchMethod* methods;
    size_t methodCount;
    const DispatchName* names;
    size_t nameCount;
    UINT maxParams;  // the longest method's parameter count
};

// The shared rules behind the IDispatch members of every dual interface.
HRESULT TypeInfoCount(UINT* pctinfo);
HRESULT InterfaceTypeInfo(REFIID iid, UINT index, ITypeInfo** ppTInfo);
HRESULT IdsOfNames(const DispatchTable& table, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT InvokeMember(const DispatchTable& table, IDispatch* itf, DISPID id, DISPPARAMS* params,
                     UINT* argErr);
// The type information of a coclass, loaded into *cache on first use under
// the module's lock and kept for the life of the process.
HRESULT CachedClassInfo(REFCLSID clsid, ITypeInfo** cache, ITypeInfo** ppTI);

// The IDispatch members of a dual interface `Itf` described by `Table`.
template <class Itf, const DispatchTable& Table>
class DualInterface : public Itf {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override { return TypeInfoCount(pctinfo); }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** ppTInfo) override {
        return InterfaceTypeInfo(*Table.iid, index, ppTInfo);
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return IdsOfNames(Table, names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        UINT* argErr) override {
        return InvokeMember(Table, this, id, params, argErr);
    }
};

// IProvideClassInfo for the coclass `Clsid`.
template <const CLSID& Clsid>
class ProvideClassInfo : public IProvideClassInfo {
public:
    STDMETHODIMP GetClassInfo(ITypeInfo** ppTI) override {
        return CachedClassInfo(Clsid, &s_pClassInfo, ppTI);
    }

private:
    static ITypeInfo* s_pClassInfo;
};

template <const CLSID& Clsid>
ITypeInfo* ProvideClassInfo<Clsid>::s_pClassInfo = nullptr;

}  // namespace comkit
