#include "comkit/Module.h"

#include <shellapi.h>

#include <string>

#include "comkit/ClassFactory.h"
#include "comkit/ComPtr.h"
#include "comkit/ModulePath.h"
#include "comkit/RegKey.h"

namespace comkit {
namespace {

// The standard entries of one class under HKEY_CLASSES_ROOT, in the order
// they are written. Unregistration removes every key again (in reverse
// order, each with everything below it) except the shared CLSID key.
struct RegistryEntry {
    const wchar_t* key;
    const wchar_t* valueName;  // null: the key's default value
    const wchar_t* value;      // null: the key carries no value
    bool recreate;             // an existing key of this name is deleted first
};

constexpr RegistryEntry kClassEntries[] = {
    {L"%ProgID%", nullptr, L"%FriendlyName%", false},
    {L"%ProgID%\\CLSID", nullptr, L"%CLSID%", false},
    {L"%VersionIndependentProgID%", nullptr, L"%FriendlyName%", false},
    {L"%VersionIndependentProgID%\\CLSID", nullptr, L"%CLSID%", false},
    {L"%VersionIndependentProgID%\\CurVer", nullptr, L"%ProgID%", false},
    {L"CLSID\\%CLSID%", nullptr, L"%FriendlyName%", true},
    {L"CLSID\\%CLSID%", L"AppID", L"%APPID%", false},
    {L"CLSID\\%CLSID%\\ProgID", nullptr, L"%ProgID%", false},
    {L"CLSID\\%CLSID%\\VersionIndependentProgID", nullptr, L"%VersionIndependentProgID%", false},
    {L"CLSID\\%CLSID%\\Programmable", nullptr, nullptr, true},
    {L"CLSID\\%CLSID%\\%MODULETYPE%", nullptr, L"%Module%", false},
    {L"CLSID\\%CLSID%\\%MODULETYPE%", L"ThreadingModel", L"%ThreadingModel%", false},
    {L"CLSID\\%CLSID%\\TypeLib", nullptr, L"%MODULEGUID%", false},
};

constexpr size_t kMaxReplacements = 16;

// The replacements in force for one class.
class ReplacementSet {
public:
    void Add(const wchar_t* name, const wchar_t* value) {
        if (m_nCount < kMaxReplacements) m_items[m_nCount++] = {name, value};
    }
    const wchar_t* Find(const std::wstring& name) const {
        for (size_t i = 0; i < m_nCount; ++i) {
            if (name == m_items[i].name) return m_items[i].value;
        }
        return nullptr;
    }
    // `text` with every %NAME% replaced and every %% made one %.
    HRESULT Expand(const wchar_t* text, std::wstring& out) const {
        out.clear();
        for (const wchar_t* p = text; *p; ++p) {
            if (*p != L'%') {
                out += *p;
                continue;
            }
            const wchar_t* end = p + 1;
            while (*end && *end != L'%') ++end;
            if (!*end) return E_UNEXPECTED;
            if (end == p + 1) {
                out += L'%';
            } else {
                const wchar_t* value = Find(std::wstring(p + 1, end));
                if (!value) return E_UNEXPECTED;
                out += value;
            }
            p = end;
        }
        return S_OK;
    }

private:
    Replacement m_items[kMaxReplacements] = {};
    size_t m_nCount = 0;
};

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// The thread runs in the system's default locale while it registers, and in
// its own again afterwards, whatever happened.
class SystemLocaleScope {
public:
    SystemLocaleScope() : m_previous(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~SystemLocaleScope() { SetThreadLocale(m_previous); }
    SystemLocaleScope(const SystemLocaleScope&) = delete;
    SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

private:
    LCID m_previous;
};

// What registration knows about the module file.
struct ModuleFacts {
    std::wstring rawPath;
    std::wstring path;  // quoted when the module is an executable
    std::wstring serverType;
    std::wstring libid;
};

HRESULT ReadModuleFacts(const GUID& libid, ModuleFacts& facts) {
    facts.rawPath = ModulePath();
    if (facts.rawPath.empty()) return HRESULT_FROM_WIN32(GetLastError());
    const bool executable = SHGetFileInfoW(facts.rawPath.c_str(), 0, nullptr, 0, SHGFI_EXETYPE) != 0;
    facts.path = executable ? L"\"" + facts.rawPath + L"\"" : facts.rawPath;
    facts.serverType = executable ? L"LocalServer32" : L"InprocServer32";
    facts.libid = GuidText(libid);
    return S_OK;
}

HRESULT WriteEntry(const RegistryEntry& entry, const ReplacementSet& replacements) {
    std::wstring key;
    HRESULT hr = replacements.Expand(entry.key, key);
    if (FAILED(hr)) return hr;
    if (entry.recreate) {
        const LSTATUS deleted = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(deleted);
    }
    RegKey handle;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, handle.Receive(), nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    if (!entry.value) return S_OK;
    std::wstring value;
    hr = replacements.Expand(entry.value, value);
    if (FAILED(hr)) return hr;
    status = RegSetValueExW(handle.get(), entry.valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return HRESULT_FROM_WIN32(status);
}

HRESULT RemoveEntry(const RegistryEntry& entry, const ReplacementSet& replacements) {
    std::wstring key;
    const HRESULT hr = replacements.Expand(entry.key, key);
    if (FAILED(hr)) return hr;
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (status == ERROR_FILE_NOT_FOUND) return S_OK;
    return HRESULT_FROM_WIN32(status);
}

// Fills `set` for one class; the strings it points to live in `clsid` and `facts`.
void CollectReplacements(const ObjectMapEntry& entry, const std::wstring& clsid, const ModuleFacts& facts,
                         const Replacement* extra, size_t extraCount, ReplacementSet& set) {
    set.Add(L"Module", facts.path.c_str());
    set.Add(L"Module_Raw", facts.rawPath.c_str());
    set.Add(L"MODULEGUID", facts.libid.c_str());
    set.Add(L"MODULETYPE", facts.serverType.c_str());
    for (size_t i = 0; i < extraCount; ++i) set.Add(extra[i].name, extra[i].value);
    set.Add(L"FriendlyName", entry.registration.friendlyName);
    set.Add(L"ProgID", entry.registration.progId);
    set.Add(L"VersionIndependentProgID", entry.registration.versionIndependentProgId);
    set.Add(L"ThreadingModel", entry.registration.threadingModel);
    set.Add(L"CLSID", clsid.c_str());
}

HRESULT RegisterModuleTypeLib(const ModuleFacts& facts) {
    ComPtr<ITypeLib> lib;
    const HRESULT hr = LoadTypeLibEx(facts.rawPath.c_str(), REGKIND_NONE, lib.Receive());
    if (FAILED(hr)) return hr;
    // The path is only read; the declaration predates const.
    return RegisterTypeLib(lib.get(), const_cast<OLECHAR*>(facts.rawPath.c_str()), nullptr);
}

HRESULT UnregisterModuleTypeLib(const ModuleFacts& facts) {
    ComPtr<ITypeLib> lib;
    HRESULT hr = LoadTypeLibEx(facts.rawPath.c_str(), REGKIND_NONE, lib.Receive());
    if (FAILED(hr)) return hr;
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    BSTR registeredPath = nullptr;
    // Nothing registered is nothing to remove.
    if (SUCCEEDED(QueryPathOfRegTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                        &registeredPath))) {
        SysFreeString(registeredPath);
        hr = UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
    }
    lib->ReleaseTLibAttr(attr);
    return hr;
}

}  // namespace

HRESULT Module::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (size_t i = 0; i < m_nObjectCount; ++i) {
        if (IsEqualCLSID(rclsid, *m_pObjectMap[i].clsid)) {
            return CreateClassFactory(m_pObjectMap[i].create, riid, ppv);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT Module::RegisterServer() const {
    SystemLocaleScope locale;
    ModuleFacts facts;
    HRESULT hr = ReadModuleFacts(*m_pLibid, facts);
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < m_nObjectCount; ++i) {
        const std::wstring clsid = GuidText(*m_pObjectMap[i].clsid);
        ReplacementSet replacements;
        CollectReplacements(m_pObjectMap[i], clsid, facts, m_pExtraReplacements, m_nExtraCount, replacements);
        for (const RegistryEntry& entry : kClassEntries) {
            hr = WriteEntry(entry, replacements);
            if (FAILED(hr)) return hr;
        }
    }
    return RegisterModuleTypeLib(facts);
}

HRESULT Module::UnregisterServer() const {
    SystemLocaleScope locale;
    ModuleFacts facts;
    HRESULT hr = ReadModuleFacts(*m_pLibid, facts);
    if (FAILED(hr)) return hr;
    HRESULT first = S_OK;
    for (size_t i = 0; i < m_nObjectCount; ++i) {
        const std::wstring clsid = GuidText(*m_pObjectMap[i].clsid);
        ReplacementSet replacements;
        CollectReplacements(m_pObjectMap[i], clsid, facts, m_pExtraReplacements, m_nExtraCount, replacements);
        for (size_t e = sizeof kClassEntries / sizeof kClassEntries[0]; e-- > 0;) {
            hr = RemoveEntry(kClassEntries[e], replacements);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        }
    }
    hr = UnregisterModuleTypeLib(facts);
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    return first;
}

}  // namespace comkit
