// The three event sinks called directly, as the SDK and the SDK client use
// them: forwarding, progress and cancellation, interfaces, type information.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sdkevents/ButtonNotification.h"
#include "sdkevents/DeviceNotification.h"
#include "sdkevents/FileProgressNotification.h"
#include "tests/harness/TestPaths.h"
#include "tests/sdkevents/SinkTesting.h"

using namespace sink_testing;
using testing_support::Utf8;

namespace {

class MessageWindow {
public:
    MessageWindow()
        : m_hwnd(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~MessageWindow() { DestroyWindow(m_hwnd); }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    HWND get() const { return m_hwnd; }

private:
    HWND m_hwnd;
};

using DeviceSinkTest = NoLeakTest;

TEST_F(DeviceSinkTest, ForwardsNothingUntilItHasAnOwner) {
    ComPtr<IOLDMDeviceNotification> sink;
    COLDMDeviceNotification* object = nullptr;
    ASSERT_EQ(S_OK, COLDMDeviceNotification::CreateInstance(sink.Receive(), &object));
    ASSERT_TRUE(object);
    EXPECT_EQ(nullptr, object->Owner());
    TakeMessages(nullptr, kDeviceNotifyMessage, kDeviceNotifyMessage);

    EXPECT_EQ(S_OK, sink->OnDeviceNotify(1725, 7, 0));
    EXPECT_TRUE(TakeMessages(nullptr, kDeviceNotifyMessage, kDeviceNotifyMessage).empty());

    RecordingOwner owner;
    object->SetOwner(&owner);
    EXPECT_EQ(S_OK, sink->OnDeviceNotify(1725, 0xA0000101, 99));
    EXPECT_EQ(S_OK, sink->OnDeviceNotify(1726, 3, 0));
    ASSERT_EQ(2u, owner.events.size());
    EXPECT_EQ(1725u, owner.events[0].code);
    EXPECT_EQ(0xA0000101u, owner.events[0].id);
    EXPECT_EQ(1726u, owner.events[1].code);
    EXPECT_EQ(3u, owner.events[1].id);

    // With no window the posts land in this thread's own queue.
    const std::vector<MSG> posted = TakeMessages(nullptr, kDeviceNotifyMessage, kDeviceNotifyMessage);
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ(1725u, posted[0].wParam);
    EXPECT_EQ(0xA0000101u, static_cast<DWORD>(posted[0].lParam));
    EXPECT_EQ(1726u, posted[1].wParam);

    // The string and error reports are accepted and go nowhere.
    BSTR text = SysAllocString(L"device text");
    EXPECT_EQ(S_OK, sink->OnDeviceNotifyString(1725, 7, text));
    EXPECT_EQ(S_OK, sink->OnDeviceErrorNotify(1725, 7, 0));
    SysFreeString(text);
    EXPECT_EQ(2u, owner.events.size());
    EXPECT_TRUE(TakeMessages(nullptr, 0, 0).empty());

    object->SetOwner(nullptr);
    EXPECT_EQ(S_OK, sink->OnDeviceNotify(1725, 7, 0));
    EXPECT_EQ(2u, owner.events.size());
}

TEST_F(DeviceSinkTest, PostsEachEventToTheOwnersWindow) {
    MessageWindow window;
    ASSERT_TRUE(window.get());
    RecordingOwner owner;
    owner.hNotifyWnd = window.get();
    ComPtr<IOLDMDeviceNotification> sink;
    COLDMDeviceNotification* object = nullptr;
    ASSERT_EQ(S_OK, COLDMDeviceNotification::CreateInstance(sink.Receive(), &object));
    object->SetOwner(&owner);

    EXPECT_EQ(S_OK, sink->OnDeviceNotify(1726, 0xFFFFFFFF, 0));
    const std::vector<MSG> posted = TakeMessages(window.get(), kDeviceNotifyMessage, kDeviceNotifyMessage);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(1726u, posted[0].wParam);
    EXPECT_EQ(0xFFFFFFFFu, static_cast<DWORD>(posted[0].lParam));
    EXPECT_TRUE(TakeMessages(nullptr, kDeviceNotifyMessage, kDeviceNotifyMessage).empty());
}

TEST_F(DeviceSinkTest, InitialzeTakesTheOwnerOnlyWhereAnAddressFitsItsParameter) {
    RecordingOwner owner;
    ComPtr<IOLDMDeviceNotification> sink;
    COLDMDeviceNotification* object = nullptr;
    ASSERT_EQ(S_OK, COLDMDeviceNotification::CreateInstance(sink.Receive(), &object));
#ifdef _WIN64
    // Not an address here: the owner stays what SetOwner made it.
    EXPECT_EQ(S_OK, sink->Initialze(0x12345678));
    EXPECT_EQ(nullptr, object->Owner());
    object->SetOwner(&owner);
    EXPECT_EQ(S_OK, sink->Initialze(0));
    EXPECT_EQ(&owner, object->Owner());
#else
    IDeviceNotifyOwner* base = &owner;
    EXPECT_EQ(S_OK, sink->Initialze(PtrToUlong(base)));
    EXPECT_EQ(base, object->Owner());
#endif
    EXPECT_EQ(S_OK, sink->OnDeviceNotify(1725, 4, 0));
    EXPECT_EQ(1u, owner.events.size());
    TakeMessages(nullptr, kDeviceNotifyMessage, kDeviceNotifyMessage);
}

TEST_F(DeviceSinkTest, CountsReferencesFromManyThreadsAtOnce) {
    IOLDMDeviceNotification* sink = nullptr;
    ASSERT_EQ(S_OK, COLDMDeviceNotification::CreateInstance(&sink));
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([sink] {
            for (int i = 0; i < kRounds; ++i) sink->AddRef();
            for (int i = 0; i < kRounds; ++i) sink->Release();
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(2u, sink->AddRef());
    sink->Release();
    EXPECT_EQ(0u, sink->Release());
}

struct ProgressRecord {
    int cancelAnswer = 0;
    int cancelQueries = 0;
    std::vector<std::pair<ULONGLONG, ULONGLONG>> reports;
};

int AnswerCancelQuery(void* userData) {
    auto* record = static_cast<ProgressRecord*>(userData);
    ++record->cancelQueries;
    return record->cancelAnswer;
}

void RecordProgress(ULONGLONG total, ULONGLONG done, void* userData) {
    static_cast<ProgressRecord*>(userData)->reports.emplace_back(total, done);
}

using ProgressSinkTest = NoLeakTest;

TEST_F(ProgressSinkTest, AsksTheCancelQueryBeforeReportingProgress) {
    struct Case {
        bool withCancelQuery;
        int cancelAnswer;
        HRESULT expected;
        int expectedQueries;
        size_t expectedReports;
    };
    const Case cases[] = {
        {false, 0, S_OK, 0, 0},
        {true, 0, S_OK, 1, 1},
        {true, 1, static_cast<HRESULT>(0x80040312), 1, 0},
        {true, -1, static_cast<HRESULT>(0x80040312), 1, 0},
    };
    for (const Case& c : cases) {
        ComPtr<IOLDMFileProgressNotification> sink;
        COLDMFileProgressNotification* object = nullptr;
        ASSERT_EQ(S_OK, COLDMFileProgressNotification::CreateInstance(sink.Receive(), &object));
        EXPECT_EQ(nullptr, object->m_pfnCancelQuery);
        EXPECT_EQ(nullptr, object->m_pfnProgress);
        EXPECT_EQ(nullptr, object->m_pUserData);
        ProgressRecord record;
        record.cancelAnswer = c.cancelAnswer;
        if (c.withCancelQuery) object->m_pfnCancelQuery = AnswerCancelQuery;
        object->m_pfnProgress = RecordProgress;
        object->m_pUserData = &record;

        const ULONGLONG total = 0x123456789ULL;
        EXPECT_EQ(c.expected, sink->OnProgressNotify(total, 4096)) << "cancel answer " << c.cancelAnswer;
        EXPECT_EQ(c.expectedQueries, record.cancelQueries);
        ASSERT_EQ(c.expectedReports, record.reports.size()) << "cancel answer " << c.cancelAnswer;
        if (c.expectedReports) {
            EXPECT_EQ(total, record.reports[0].first);
            EXPECT_EQ(4096u, record.reports[0].second);
        }
    }
}

using ButtonSinkTest = NoLeakTest;

TEST_F(ButtonSinkTest, StaysSilentWithoutOwnerAndPostsOnlyKnownCodesWithOne) {
    ComPtr<IOLDMButtonNotification> sink;
    COLDMButtonNotification* object = nullptr;
    ASSERT_EQ(S_OK, COLDMButtonNotification::CreateInstance(sink.Receive(), &object));
    TakeMessages(nullptr, kButtonNotifyMessage, kButtonNotifyMessage);
    for (ULONG code : {1528u, 1524u, 1558u, 0u}) {
        EXPECT_EQ(S_OK, sink->OnButtonChange(code, 1, 2)) << code;
    }
    EXPECT_TRUE(TakeMessages(nullptr, 0, 0).empty());

    RecordingOwner owner;
    object->SetOwner(&owner);
    struct Case {
        ULONG code;
        bool posts;
    };
    const Case cases[] = {{1528, true}, {1529, true}, {1535, true}, {1549, true}, {1558, true},
                          {1524, false}, {1527, false}, {1534, false}, {1548, false}, {1559, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(S_OK, sink->OnButtonChange(c.code, 77, 5));
        const std::vector<MSG> posted = TakeMessages(nullptr, kButtonNotifyMessage, kButtonNotifyMessage);
        ASSERT_EQ(c.posts ? 1u : 0u, posted.size()) << "code " << c.code;
        if (c.posts) {
            EXPECT_EQ(c.code, posted[0].wParam);
            EXPECT_EQ(77, posted[0].lParam);
        }
    }
    EXPECT_TRUE(owner.events.empty());
}

// Each sink with the interfaces it must answer.
struct SinkKind {
    const char* name;
    HRESULT (*create)(IUnknown** unknown);
    const IID* iid;
    const CLSID* clsid;
};

template <class T, class Itf>
HRESULT CreateAsUnknown(IUnknown** unknown) {
    Itf* sink = nullptr;
    const HRESULT hr = T::CreateInstance(&sink);
    *unknown = sink;
    return hr;
}

const SinkKind kSinks[] = {
    {"device", CreateAsUnknown<COLDMDeviceNotification, IOLDMDeviceNotification>, &IID_IOLDMDeviceNotification,
     &CLSID_COLDMDeviceNotification},
    {"progress", CreateAsUnknown<COLDMFileProgressNotification, IOLDMFileProgressNotification>,
     &IID_IOLDMFileProgressNotification, &CLSID_COLDMFileProgressNotification},
    {"button", CreateAsUnknown<COLDMButtonNotification, IOLDMButtonNotification>, &IID_IOLDMButtonNotification,
     &CLSID_COLDMButtonNotification},
};

ComPtr<IDispatch> CreateDispatch(const SinkKind& kind) {
    ComPtr<IUnknown> sink;
    ComPtr<IDispatch> dispatch;
    if (SUCCEEDED(kind.create(sink.Receive()))) sink->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid());
    return dispatch;
}

using SinkInterfacesTest = NoLeakTest;

TEST_F(SinkInterfacesTest, AnswerTheirInterfacesWithOneIdentity) {
    for (const SinkKind& kind : kSinks) {
        SCOPED_TRACE(kind.name);
        ComPtr<IUnknown> sink;
        ASSERT_EQ(S_OK, kind.create(sink.Receive()));
        ComPtr<IUnknown> identity;
        ASSERT_EQ(S_OK, sink->QueryInterface(IID_IUnknown, identity.ReceiveVoid()));
        for (const IID* iid : {kind.iid, &IID_IDispatch, &IID_IProvideClassInfo, &IID_IUnknown}) {
            ComPtr<IUnknown> itf;
            ASSERT_EQ(S_OK, sink->QueryInterface(*iid, itf.ReceiveVoid()));
            ComPtr<IUnknown> back;
            ASSERT_EQ(S_OK, itf->QueryInterface(IID_IUnknown, back.ReceiveVoid()));
            EXPECT_EQ(identity.get(), back.get());
        }
        for (const IID* iid : {&IID_IClassFactory, &IID_IProvideClassInfo2, &IID_ITypeInfo}) {
            void* itf = reinterpret_cast<void*>(1);
            EXPECT_EQ(E_NOINTERFACE, sink->QueryInterface(*iid, &itf));
            EXPECT_EQ(nullptr, itf);
        }
        EXPECT_EQ(E_POINTER, sink->QueryInterface(IID_IUnknown, nullptr));
    }
}

TEST_F(SinkInterfacesTest, DescribeThemselvesFromTheProgramsTypeLibrary) {
    for (const SinkKind& kind : kSinks) {
        SCOPED_TRACE(kind.name);
        ComPtr<IUnknown> sink;
        ASSERT_EQ(S_OK, kind.create(sink.Receive()));
        ComPtr<IDispatch> dispatch;
        ASSERT_EQ(S_OK, sink->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));

        UINT count = 7;
        EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
        EXPECT_EQ(1u, count);
        EXPECT_EQ(E_POINTER, dispatch->GetTypeInfoCount(nullptr));

        ComPtr<ITypeInfo> info;
        ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, 0x0409, info.Receive()));
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
        EXPECT_TRUE(IsEqualIID(*kind.iid, attr->guid));
        info->ReleaseTypeAttr(attr);
        ComPtr<ITypeInfo> none;
        EXPECT_EQ(DISP_E_BADINDEX, dispatch->GetTypeInfo(1, 0, none.Receive()));
        EXPECT_EQ(nullptr, none.get());

        ComPtr<IProvideClassInfo> provider;
        ASSERT_EQ(S_OK, sink->QueryInterface(IID_IProvideClassInfo, provider.ReceiveVoid()));
        ComPtr<ITypeInfo> first;
        ComPtr<ITypeInfo> second;
        ASSERT_EQ(S_OK, provider->GetClassInfo(first.Receive()));
        ASSERT_EQ(S_OK, provider->GetClassInfo(second.Receive()));
        EXPECT_EQ(first.get(), second.get()) << "loaded once and shared";
        ASSERT_EQ(S_OK, first->GetTypeAttr(&attr));
        EXPECT_TRUE(IsEqualCLSID(*kind.clsid, attr->guid));
        EXPECT_EQ(TKIND_COCLASS, attr->typekind);
        first->ReleaseTypeAttr(attr);
        EXPECT_EQ(E_POINTER, provider->GetClassInfo(nullptr));
    }
}

TEST_F(SinkInterfacesTest, NameMembersAndParametersInAnyLetterCase) {
    struct Case {
        size_t sink;
        const wchar_t* name;
        DISPID id;
    };
    const Case cases[] = {
        {0, L"Param1", 0},          {0, L"Param2", 1},
        {0, L"Param3", 2},          {0, L"OnDeviceNotify", 1},
        {0, L"OnDeviceNotifyString", 2}, {0, L"OnDeviceErrorNotify", 3},
        {0, L"Param", 0},           {0, L"Initialze", 4},
        {1, L"totalFileSize", 0},   {1, L"totalBytesTransferred", 1},
        {1, L"OnProgressNotify", 1},
        {2, L"Param1", 0},          {2, L"Param2", 1},
        {2, L"Param3", 2},          {2, L"OnButtonChange", 1},
    };
    for (const Case& c : cases) {
        ComPtr<IDispatch> dispatch = CreateDispatch(kSinks[c.sink]);
        ASSERT_TRUE(dispatch);
        std::wstring lower = c.name, upper = c.name;
        CharLowerW(&lower[0]);
        CharUpperW(&upper[0]);
        for (const std::wstring& spelled : {std::wstring(c.name), lower, upper}) {
            LPOLESTR names[] = {const_cast<LPOLESTR>(spelled.c_str())};
            DISPID id = 12345;
            EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id))
                << kSinks[c.sink].name << " " << Utf8(spelled);
            EXPECT_EQ(c.id, id) << kSinks[c.sink].name << " " << Utf8(spelled);
        }
    }
}

TEST_F(SinkInterfacesTest, RefuseNamesOutsideTheirOwnList) {
    struct Case {
        size_t sink;
        std::vector<const wchar_t*> names;
        std::vector<DISPID> ids;
    };
    const Case cases[] = {
        {0, {L"OnButtonChange"}, {DISPID_UNKNOWN}},
        {0, {L"OnDeviceNotif"}, {DISPID_UNKNOWN}},
        {0, {L"Param4"}, {DISPID_UNKNOWN}},
        {0, {L""}, {DISPID_UNKNOWN}},
        {0, {L"OnDeviceNotify", L"Param2", L"Bogus"}, {1, 1, DISPID_UNKNOWN}},
        {1, {L"Param1"}, {DISPID_UNKNOWN}},
        {1, {L"totalFileSizes"}, {DISPID_UNKNOWN}},
        {2, {L"Initialze"}, {DISPID_UNKNOWN}},
        {2, {L"Param"}, {DISPID_UNKNOWN}},
    };
    for (const Case& c : cases) {
        ComPtr<IDispatch> dispatch = CreateDispatch(kSinks[c.sink]);
        ASSERT_TRUE(dispatch);
        std::vector<LPOLESTR> names;
        for (const wchar_t* name : c.names) names.push_back(const_cast<LPOLESTR>(name));
        std::vector<DISPID> ids(names.size(), 12345);
        EXPECT_EQ(DISP_E_UNKNOWNNAME,
                  dispatch->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), 0, ids.data()))
            << kSinks[c.sink].name << " " << Utf8(c.names[0]);
        EXPECT_EQ(c.ids, ids) << kSinks[c.sink].name << " " << Utf8(c.names[0]);
    }
}

}  // namespace
