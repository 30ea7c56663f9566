#include "comkit/Dispatch.h"

#include <string>

#include "comkit/ComPtr.h"
#include "comkit/Module.h"
#include "comkit/ModulePath.h"

namespace comkit {
namespace {

HRESULT LoadModuleTypeLib(ComPtr<ITypeLib>& lib) {
    const std::wstring path = ModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    return LoadTypeLib(path.c_str(), lib.Receive());
}

const DispatchMethod* FindMethod(const DispatchTable& table, DISPID id) {
    for (size_t i = 0; i < table.methodCount; ++i) {
        if (table.methods[i].id == id) return &table.methods[i];
    }
    return nullptr;
}

// A 32-bit or 64-bit parameter takes the unsigned variant type bit for bit.
bool TakesAsIs(VARTYPE argType, VARTYPE paramType) {
    if (argType == paramType) return true;
    if (paramType == VT_I4) return argType == VT_UI4;
    if (paramType == VT_I8) return argType == VT_UI8;
    return false;
}

// Converted copies of the arguments that needed converting; cleared on exit.
class ConvertedArgs {
public:
    ConvertedArgs() {
        for (VARIANT& v : m_values) VariantInit(&v);
    }
    ~ConvertedArgs() {
        for (VARIANT& v : m_values) VariantClear(&v);
    }
    ConvertedArgs(const ConvertedArgs&) = delete;
    ConvertedArgs& operator=(const ConvertedArgs&) = delete;
    VARIANT* Slot(UINT param) { return &m_values[param]; }

private:
    VARIANT m_values[kMaxDispatchParams];
};

}  // namespace

HRESULT TypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    ComPtr<ITypeLib> lib;
    *pctinfo = SUCCEEDED(LoadModuleTypeLib(lib)) ? 1 : 0;
    return S_OK;
}

HRESULT InterfaceTypeInfo(REFIID iid, UINT index, ITypeInfo** ppTInfo) {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ComPtr<ITypeLib> lib;
    const HRESULT hr = LoadModuleTypeLib(lib);
    if (FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(iid, ppTInfo);
}

HRESULT IdsOfNames(const DispatchTable& table, LPOLESTR* names, UINT count, DISPID* ids) {
    if (count > 0 && (!names || !ids)) return E_POINTER;
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        for (size_t n = 0; names[i] && n < table.nameCount; ++n) {
            if (CompareStringOrdinal(names[i], -1, table.names[n].name, -1, TRUE) == CSTR_EQUAL) {
                ids[i] = table.names[n].id;
                break;
            }
        }
        if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

HRESULT InvokeMember(const DispatchTable& table, IDispatch* itf, DISPID id, DISPPARAMS* params,
                     UINT* argErr) {
    if (!params) return DISP_E_BADVARTYPE;
    const UINT argCount = params->cArgs;
    if (argCount > table.maxParams) return DISP_E_BADPARAMCOUNT;
    if ((argCount > 0 && !params->rgvarg) || params->cNamedArgs > argCount ||
        (params->cNamedArgs > 0 && !params->rgdispidNamedArgs)) {
        return E_INVALIDARG;
    }

    // Arguments arrive last-first; named ones go to the position they name.
    VARIANT* placed[kMaxDispatchParams] = {};
    for (UINT param = 0; param < argCount; ++param) placed[param] = &params->rgvarg[argCount - 1 - param];
    for (UINT named = 0; named < params->cNamedArgs; ++named) {
        const DISPID position = params->rgdispidNamedArgs[named];
        if (position < 0 || static_cast<UINT>(position) >= argCount) {
            if (argErr) *argErr = named;
            return DISP_E_PARAMNOTFOUND;
        }
        placed[position] = &params->rgvarg[named];
    }

    const DispatchMethod* method = FindMethod(table, id);
    if (!method) return DISP_E_MEMBERNOTFOUND;
    if (argCount != method->paramCount) return DISP_E_BADPARAMCOUNT;

    ConvertedArgs converted;
    VARIANT* args[kMaxDispatchParams] = {};
    for (UINT param = 0; param < argCount; ++param) {
        const VARTYPE type = method->paramTypes[param];
        if (TakesAsIs(V_VT(placed[param]), type)) {
            args[param] = placed[param];
            continue;
        }
        args[param] = converted.Slot(param);
        if (FAILED(VariantChangeType(args[param], placed[param], 0, type))) {
            if (argErr) *argErr = argCount - 1 - param;
            return DISP_E_TYPEMISMATCH;
        }
    }
    return method->call(itf, args);
}

HRESULT CachedClassInfo(REFCLSID clsid, ITypeInfo** cache, ITypeInfo** ppTI) {
    if (!ppTI) return E_POINTER;
    *ppTI = nullptr;
    SRWLOCK* lock = CurrentModule().SharedLock();
    AcquireSRWLockExclusive(lock);
    HRESULT hr = S_OK;
    if (!*cache) {
        ComPtr<ITypeLib> lib;
        hr = LoadModuleTypeLib(lib);
        if (SUCCEEDED(hr)) hr = lib->GetTypeInfoOfGuid(clsid, cache);
    }
    if (*cache) {
        (*cache)->AddRef();
        *ppTI = *cache;
    }
    ReleaseSRWLockExclusive(lock);
    return hr;
}

}  // namespace comkit
