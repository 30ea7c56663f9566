// The COM module of the program file: its lock and object count, its object
// map, the class factories it hands out and the registration of its classes
// and type library.
//
// A host may map the program file as a library and call the exports without
// the program's start-up ever running: no runtime initialisation, no
// constructors of globals. Everything here therefore works from constant
// data; the module object is constant-initialised (declare it __constinit).
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <cstddef>

namespace comkit {

// Makes an object of one class: plain when `outer` is null, else aggregated.
using CreatorFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// What the registry learns about one class.
struct ClassRegistration {
    const wchar_t* progId;
    const wchar_t* versionIndependentProgId;
    const wchar_t* friendlyName;
    const wchar_t* threadingModel;
};

struct ObjectMapEntry {
    const CLSID* clsid;
    CreatorFunction create;
    ClassRegistration registration;
};

// A %NAME% in the registration table and the text it stands for.
struct Replacement {
    const wchar_t* name;
    const wchar_t* value;
};

class Module {
public:
    constexpr Module(const GUID* libid, const ObjectMapEntry* objectMap, size_t objectCount,
                     const Replacement* extraReplacements, size_t extraCount)
        : m_pLibid(libid),
          m_pObjectMap(objectMap),
          m_nObjectCount(objectCount),
          m_pExtraReplacements(extraReplacements),
          m_nExtraCount(extraCount) {}
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Every live object and every LockServer(TRUE) holds one lock.
    LONG Lock() { return InterlockedIncrement(&m_lLockCount); }
    LONG Unlock() { return InterlockedDecrement(&m_lLockCount); }
    LONG GetLockCount() const { return InterlockedCompareExchange(const_cast<LONG*>(&m_lLockCount), 0, 0); }

    // Guards what the module's classes load once and share.
    SRWLOCK* SharedLock() { return &m_sharedLock; }

    HRESULT CanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;

    const GUID& Libid() const { return *m_pLibid; }

private:
    const GUID* m_pLibid;
    const ObjectMapEntry* m_pObjectMap;
    size_t m_nObjectCount;
    const Replacement* m_pExtraReplacements;
    size_t m_nExtraCount;
    LONG m_lLockCount = 0;
    SRWLOCK m_sharedLock = SRWLOCK_INIT;
};

// The program's one module object; defined next to its object map.
Module& CurrentModule();

// This module's base address, valid whether the module was started as a
// program or mapped by a host.
HMODULE ModuleHandle();

}  // namespace comkit
