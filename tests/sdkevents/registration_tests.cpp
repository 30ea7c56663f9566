// The four exports of the built Quillet.exe, called as a registration host
// calls them: the program file mapped as a library, its start-up never run.
// Registration writes the test prefix's real registry; every test removes
// what it wrote.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dlgkit/ProcAddress.h"
#include "sdkevents/DeviceNotification.h"
#include "tests/harness/TestPaths.h"
#include "tests/sdkevents/ProgramAsLibrary.h"
#include "tests/sdkevents/SinkTesting.h"

using namespace sink_testing;
using testing_support::BinDir;
using testing_support::Utf8;

namespace {

using ExportFunction = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

struct ClassKeys {
    const wchar_t* clsid;
    const wchar_t* progId;
    const wchar_t* versionIndependentProgId;
    const wchar_t* friendlyName;
    const wchar_t* threadingModel;
};

const ClassKeys kClassKeys[] = {
    {L"{689D3681-CECA-4851-AEA3-1B5575BAA08F}", L"RirUrodOri.COLDMFileProgressNotificatio",
     L"RirUrodOri.COLDMFileProgressNotification", L"COLDMFileProgressNotification Object", L"both"},
    {L"{24E0C7FD-CAD0-48F0-92DB-C6D5E97C8E60}", L"OLDMDeviceNotif.OLDMDeviceNotif.1",
     L"OLDMDeviceNotif.OLDMDeviceNotif", L"COLDMDeviceNotification Object", L"both"},
    {L"{650DA1CA-9983-4B53-8776-6D0068F0E0B3}", L"RirUrodOri.OLDMButtonNotification.1",
     L"RirUrodOri.OLDMButtonNotification", L"COLDMButtonNotification Object", L"apartment"},
};

const wchar_t kLibid[] = L"{BAE92950-FB8F-3A74-9F66-1EB82A3C8669}";
const wchar_t* const kInterfaceKeys[] = {
    L"Interface\\{5736805D-43BE-478A-AE36-D2867252E9C5}",
    L"Interface\\{7261CE97-C76D-433E-832E-34202C1BA689}",
    L"Interface\\{DF7B17A6-5CD3-48BC-8EAC-F9A3D9C1F641}",
};

std::wstring ClsidKey(const ClassKeys& c) {
    return std::wstring(L"CLSID\\") + c.clsid;
}

class Key {
public:
    explicit Key(const std::wstring& path) {
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &m_h) != ERROR_SUCCESS) m_h = nullptr;
    }
    ~Key() {
        if (m_h) RegCloseKey(m_h);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    bool exists() const { return m_h != nullptr; }

    // name -> text of every value (L"" is the default value).
    std::map<std::wstring, std::wstring> Values() const {
        std::map<std::wstring, std::wstring> values;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD nameLength = 256;
            BYTE data[2048] = {};
            DWORD size = sizeof data - sizeof(wchar_t);
            DWORD type = 0;
            if (RegEnumValueW(m_h, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
            values[name] = type == REG_SZ ? std::wstring(reinterpret_cast<wchar_t*>(data)) : L"<not text>";
        }
        return values;
    }
    std::vector<std::wstring> Subkeys() const {
        std::vector<std::wstring> names;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD length = 256;
            if (RegEnumKeyExW(m_h, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    HKEY m_h = nullptr;
};

bool KeyExists(const std::wstring& path) {
    return Key(path).exists();
}

std::string Show(const std::map<std::wstring, std::wstring>& values) {
    std::string shown;
    for (const auto& [name, value] : values) shown += "[" + Utf8(name) + "=" + Utf8(value) + "]";
    return shown;
}

std::string Show(const std::vector<std::wstring>& names) {
    std::string shown;
    for (const std::wstring& name : names) shown += "[" + Utf8(name) + "]";
    return shown;
}

void ExpectKey(const std::wstring& path, const std::map<std::wstring, std::wstring>& values,
               const std::vector<std::wstring>& subkeys) {
    Key key(path);
    ASSERT_TRUE(key.exists()) << Utf8(path);
    EXPECT_EQ(Show(values), Show(key.Values())) << Utf8(path);
    EXPECT_EQ(Show(subkeys), Show(key.Subkeys())) << Utf8(path);
}

void SetDefault(const std::wstring& path, const wchar_t* valueName, const std::wstring& value) {
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &h, nullptr));
    RegSetValueExW(h, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
}

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_program.error().empty()) << m_program.error();
        m_register = dlgkit::ProcAddressAs<ExportFunction>(m_program.Export("DllRegisterServer"));
        m_unregister = dlgkit::ProcAddressAs<ExportFunction>(m_program.Export("DllUnregisterServer"));
        m_canUnload = dlgkit::ProcAddressAs<ExportFunction>(m_program.Export("DllCanUnloadNow"));
        m_getClassObject = dlgkit::ProcAddressAs<GetClassObjectFunction>(m_program.Export("DllGetClassObject"));
        ASSERT_TRUE(m_register && m_unregister && m_canUnload && m_getClassObject);
    }
    void TearDown() override {
        if (m_unregister) {
            EXPECT_EQ(S_OK, m_unregister());
        }
        for (const ClassKeys& c : kClassKeys) {
            EXPECT_FALSE(KeyExists(ClsidKey(c))) << "left behind: " << Utf8(c.clsid);
        }
        if (m_canUnload) {
            EXPECT_EQ(S_OK, m_canUnload()) << "objects of the program left alive";
        }
    }

    const std::wstring m_path = BinDir() + L"\\Quillet.exe";
    ProgramAsLibrary m_program{m_path};
    ExportFunction m_register = nullptr;
    ExportFunction m_unregister = nullptr;
    ExportFunction m_canUnload = nullptr;
    GetClassObjectFunction m_getClassObject = nullptr;
};

TEST_F(RegistrationTest, ExportsTheFourFunctionsByNameAndOrdinal) {
    const char* const names[] = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"};
    for (WORD ordinal = 1; ordinal <= 4; ++ordinal) {
        EXPECT_TRUE(m_program.Export(ordinal)) << ordinal;
        EXPECT_EQ(m_program.Export(names[ordinal - 1]), m_program.Export(ordinal)) << names[ordinal - 1];
    }
    EXPECT_EQ(nullptr, m_program.Export(WORD{5}));
}

TEST_F(RegistrationTest, RegisterWritesEachClassAndTheTypeLibrary) {
    // Left-overs of an older registration under the keys that are made anew.
    SetDefault(ClsidKey(kClassKeys[1]) + L"\\InprocServer32", nullptr, L"C:\\old\\Quillet.dll");
    SetDefault(ClsidKey(kClassKeys[1]) + L"\\Programmable", L"Stale", L"1");

    const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
    ASSERT_TRUE(SetThreadLocale(german));
    ASSERT_EQ(S_OK, m_register());
    EXPECT_EQ(german, GetThreadLocale()) << "the thread's locale is restored";
    SetThreadLocale(LOCALE_USER_DEFAULT);

    const std::wstring quoted = L"\"" + m_path + L"\"";
    for (const ClassKeys& c : kClassKeys) {
        SCOPED_TRACE(Utf8(c.progId));
        ExpectKey(c.progId, {{L"", c.friendlyName}}, {L"CLSID"});
        ExpectKey(std::wstring(c.progId) + L"\\CLSID", {{L"", c.clsid}}, {});
        ExpectKey(c.versionIndependentProgId, {{L"", c.friendlyName}}, {L"CLSID", L"CurVer"});
        ExpectKey(std::wstring(c.versionIndependentProgId) + L"\\CLSID", {{L"", c.clsid}}, {});
        ExpectKey(std::wstring(c.versionIndependentProgId) + L"\\CurVer", {{L"", c.progId}}, {});
        const std::wstring clsid = ClsidKey(c);
        ExpectKey(clsid, {{L"", c.friendlyName}, {L"AppID", L""}},
                  {L"LocalServer32", L"ProgID", L"Programmable", L"TypeLib", L"VersionIndependentProgID"});
        ExpectKey(clsid + L"\\ProgID", {{L"", c.progId}}, {});
        ExpectKey(clsid + L"\\VersionIndependentProgID", {{L"", c.versionIndependentProgId}}, {});
        ExpectKey(clsid + L"\\Programmable", {}, {});
        ExpectKey(clsid + L"\\LocalServer32", {{L"", quoted}, {L"ThreadingModel", c.threadingModel}}, {});
        ExpectKey(clsid + L"\\TypeLib", {{L"", kLibid}}, {});
    }
    EXPECT_EQ(39u, wcslen(kClassKeys[0].progId));

    ComPtr<ITypeLib> lib;
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_DeviceNotify, 1, 0, 0x0409, lib.Receive()));
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(S_OK, lib->GetLibAttr(&attr));
    EXPECT_TRUE(IsEqualGUID(LIBID_DeviceNotify, attr->guid));
    EXPECT_EQ(0x0409u, attr->lcid);
    lib->ReleaseTLibAttr(attr);
    BSTR registeredPath = nullptr;
    ASSERT_EQ(S_OK, QueryPathOfRegTypeLib(LIBID_DeviceNotify, 1, 0, 0x0409, &registeredPath));
    EXPECT_EQ(Utf8(m_path), Utf8(registeredPath)) << "the type library is registered at the bare path";
    SysFreeString(registeredPath);
    for (const wchar_t* key : kInterfaceKeys) EXPECT_TRUE(KeyExists(key)) << Utf8(key);

    // Registering again gives the same result.
    EXPECT_EQ(S_OK, m_register());
    ExpectKey(ClsidKey(kClassKeys[0]) + L"\\TypeLib", {{L"", kLibid}}, {});
}

TEST_F(RegistrationTest, UnregisterRemovesEverythingButTheSharedClsidKey) {
    ASSERT_EQ(S_OK, m_register());
    const LCID french = MAKELCID(MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), SORT_DEFAULT);
    ASSERT_TRUE(SetThreadLocale(french));
    EXPECT_EQ(S_OK, m_unregister());
    EXPECT_EQ(french, GetThreadLocale()) << "the thread's locale is restored";
    SetThreadLocale(LOCALE_USER_DEFAULT);

    for (const ClassKeys& c : kClassKeys) {
        for (const std::wstring& key : {std::wstring(c.progId), std::wstring(c.versionIndependentProgId), ClsidKey(c)}) {
            EXPECT_FALSE(KeyExists(key)) << Utf8(key);
        }
    }
    EXPECT_TRUE(KeyExists(L"CLSID"));
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(LIBID_DeviceNotify, 1, 0, 0x0409, lib.Receive()));
    for (const wchar_t* key : kInterfaceKeys) EXPECT_FALSE(KeyExists(key)) << Utf8(key);
    EXPECT_FALSE(KeyExists(std::wstring(L"TypeLib\\") + kLibid));

    EXPECT_EQ(S_OK, m_unregister()) << "nothing left to remove is no failure";
}

TEST_F(RegistrationTest, StopsAtTheFirstFailureAndStillRestoresTheLocale) {
    // The first class's ProgID key exists as a volatile key, which cannot
    // take the lasting subkey that registration writes second.
    HKEY h = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, kClassKeys[0].progId, 0, nullptr,
                                             REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &h, nullptr));
    RegCloseKey(h);

    const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
    ASSERT_TRUE(SetThreadLocale(german));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_CHILD_MUST_BE_VOLATILE), m_register());
    EXPECT_EQ(german, GetThreadLocale());
    SetThreadLocale(LOCALE_USER_DEFAULT);

    EXPECT_FALSE(KeyExists(ClsidKey(kClassKeys[0])));
    EXPECT_FALSE(KeyExists(kClassKeys[1].progId)) << "later classes are not registered";
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(LIBID_DeviceNotify, 1, 0, 0x0409, lib.Receive()));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKeys[0].progId));
}

TEST_F(RegistrationTest, ClassObjectsOfTheMappedProgramWorkWithoutItsStartUp) {
    const CLSID* classes[] = {&CLSID_COLDMFileProgressNotification, &CLSID_COLDMDeviceNotification,
                              &CLSID_COLDMButtonNotification};
    for (const CLSID* clsid : classes) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, m_getClassObject(*clsid, IID_IClassFactory, factory.ReceiveVoid()));
        ComPtr<IDispatch> sink;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, sink.ReceiveVoid()));
        EXPECT_EQ(S_FALSE, m_canUnload());
        UINT count = 0;
        EXPECT_EQ(S_OK, sink->GetTypeInfoCount(&count));
        EXPECT_EQ(1u, count) << "the program's own type library";
        ComPtr<IProvideClassInfo> provider;
        ASSERT_EQ(S_OK, sink->QueryInterface(IID_IProvideClassInfo, provider.ReceiveVoid()));
        ComPtr<ITypeInfo> info;
        EXPECT_EQ(S_OK, provider->GetClassInfo(info.Receive()));
        sink.Reset();
        provider.Reset();
        EXPECT_EQ(S_OK, m_canUnload());
    }
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m_getClassObject(IID_IOLDMDeviceNotification, IID_IClassFactory, &none));
    EXPECT_EQ(nullptr, none);
}

// This test program carries no type library of its own.
TEST(SinkWithoutTypeLibrary, ReportsNoTypeInformationAndTheLoadersError) {
    ComPtr<IOLDMDeviceNotification> sink;
    ASSERT_EQ(S_OK, COLDMDeviceNotification::CreateInstance(sink.Receive()));
    UINT count = 7;
    EXPECT_EQ(S_OK, sink->GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    ComPtr<ITypeInfo> info;
    const HRESULT hr = sink->GetTypeInfo(0, 0, info.Receive());
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_NE(DISP_E_BADINDEX, hr);
    ComPtr<IProvideClassInfo> provider;
    ASSERT_EQ(S_OK, sink->QueryInterface(IID_IProvideClassInfo, provider.ReceiveVoid()));
    EXPECT_EQ(hr, provider->GetClassInfo(info.Receive()));
    EXPECT_EQ(nullptr, info.get());
}

}  // namespace
