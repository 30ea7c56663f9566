// The module's class objects and unload answer, called in-process the way
// COM calls a server's exports.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include "sdkevents/DeviceNotify.h"
#include "sdkevents/DeviceNotifyModule.h"
#include "tests/sdkevents/SinkTesting.h"

using namespace sink_testing;

namespace {

// Holds pointers to the identifiers, so they must outlive the table; the ones used here are
// globals.
struct ClassCase {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
};

// The tests that loop over this table expect the same behaviour from each class, so a class added
// here is put through all of them.
const ClassCase kClasses[] = {
    {"file progress", &CLSID_COLDMFileProgressNotification, &IID_IOLDMFileProgressNotification},
    {"device", &CLSID_COLDMDeviceNotification, &IID_IOLDMDeviceNotification},
    {"button", &CLSID_COLDMButtonNotification, &IID_IOLDMButtonNotification},
};

// An outer object that aggregates a sink and counts the references that
// reach it; it answers nothing itself but IUnknown.
class CountingOuter : public IUnknown {
public:
    // Answers IUnknown itself and passes other requests to the inner object. This ends only
    // because inner is the sink's own IUnknown, which does not delegate; an ordinary sink
    // interface would send the request straight back here.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        ++queries;
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (inner) return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Never deletes, since the tests keep this object on the stack. The count exists only to be
    // compared.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    // Starts at 1 for the test's own hold, so one interface handed out through the outer object
    // makes it 2.
    LONG refs = 1;
    int queries = 0;
    IUnknown* inner = nullptr;  // the inner object's own IUnknown, owned by the test
};

// Returns an empty pointer after a failure, because a fatal assertion is not possible in a
// function that returns a value. Callers therefore assert the result before using it.
ComPtr<IClassFactory> ClassObject(const CLSID& clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(S_OK, DllGetClassObject(clsid, IID_IClassFactory, factory.ReceiveVoid()));
    return factory;
}

using ModuleTest = NoLeakTest;

TEST_F(ModuleTest, HandsOutAClassObjectForEachClassOfItsMapOnly) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(S_OK, DllGetClassObject(*c.clsid, IID_IUnknown, unknown.ReceiveVoid()));
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK, unknown->QueryInterface(IID_IClassFactory, factory.ReceiveVoid()));
        // Starts non-null so that the check below proves the failed call wrote null, and did not
        // merely leave the variable alone.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, DllGetClassObject(*c.clsid, IID_IDispatch, &none));
        EXPECT_EQ(nullptr, none);
    }
    const GUID deviceManager = {0xBB5A6659, 0x0AE4, 0x4D24, {0x9E, 0x84, 0x9B, 0x01, 0xAA, 0x30, 0x18, 0x63}};
    // None of these is a class in the table: they include a type library's identifier, an
    // interface's and the null GUID.
    for (const GUID* other : {&deviceManager, &LIBID_DeviceNotify, &IID_IOLDMDeviceNotification, &GUID_NULL}) {
        void* factory = reinterpret_cast<void*>(1);
        EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, DllGetClassObject(*other, IID_IClassFactory, &factory));
        EXPECT_EQ(nullptr, factory);
    }
    EXPECT_EQ(E_POINTER, DllGetClassObject(CLSID_COLDMDeviceNotification, IID_IClassFactory, nullptr));
}

TEST_F(ModuleTest, FactoriesMakePlainObjects) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        ComPtr<IClassFactory> factory = ClassObject(*c.clsid);
        ASSERT_TRUE(factory);
        ComPtr<IDispatch> sink;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, *c.iid, sink.ReceiveVoid()));
        ComPtr<IProvideClassInfo> info;
        EXPECT_EQ(S_OK, sink->QueryInterface(IID_IProvideClassInfo, info.ReceiveVoid()));
        // Two interface pointers to one sink count as one object, and the factory adds nothing.
        EXPECT_EQ(1, comkit::CurrentModule().GetLockCount());

        void* refused = reinterpret_cast<void*>(1);
        // The sink does not offer IClassFactory. The lock count checked below must still be 1,
        // which shows that nothing created for this request survives.
        EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &refused));
        EXPECT_EQ(nullptr, refused);
        EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, *c.iid, nullptr));
        EXPECT_EQ(1, comkit::CurrentModule().GetLockCount()) << "a refused object lives on";
    }
}

TEST_F(ModuleTest, FactoriesMakeAggregatedObjectsThatDelegateToTheOuterOne) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        ComPtr<IClassFactory> factory = ClassObject(*c.clsid);
        ASSERT_TRUE(factory);
        CountingOuter outer;
        void* refused = reinterpret_cast<void*>(1);
        // COM lets an aggregated object be created only with a request for IUnknown, as the outer
        // object needs the inner one's own IUnknown to control it.
        EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, *c.iid, &refused));
        EXPECT_EQ(nullptr, refused);

        ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
        ASSERT_TRUE(outer.inner);
        EXPECT_EQ(1, outer.refs) << "the inner object holds no reference on its outer one";

        // Through the outer object: the sink's interfaces count on the outer object.
        IDispatch* sink = nullptr;
        // The outer object passes the request to inner, and the sink interface that comes back
        // counts its reference on the outer object: 1 becomes 2.
        ASSERT_EQ(S_OK, outer.QueryInterface(*c.iid, reinterpret_cast<void**>(&sink)));
        EXPECT_EQ(2, outer.refs);
        IUnknown* identity = nullptr;
        const int queriesBefore = outer.queries;
        ASSERT_EQ(S_OK, sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
        EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
        EXPECT_EQ(queriesBefore + 1, outer.queries) << "the sink's QueryInterface goes to the outer object";
        identity->Release();
        IProvideClassInfo* info = nullptr;
        // The count is back at 2 after identity was released, so this interface makes it 3. The
        // two releases below bring it down to 1.
        ASSERT_EQ(S_OK, sink->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&info)));
        EXPECT_EQ(3, outer.refs);
        info->Release();
        sink->Release();
        EXPECT_EQ(1, outer.refs);

        // The inner IUnknown is the inner object's own.
        IUnknown* inner = nullptr;
        ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)));
        EXPECT_EQ(outer.inner, inner);
        inner->Release();
        EXPECT_EQ(S_FALSE, DllCanUnloadNow());
        // A result of 0 means this was the last reference and the sink is gone. The outer count
        // must still be 1, and the module may unload although the factory is still held.
        EXPECT_EQ(0u, outer.inner->Release());
        EXPECT_EQ(1, outer.refs);
        EXPECT_EQ(S_OK, DllCanUnloadNow());
    }
}

TEST_F(ModuleTest, MayUnloadOnlyWithNoLiveObjectAndNoLock) {
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    ComPtr<IClassFactory> factory = ClassObject(CLSID_COLDMDeviceNotification);
    ASSERT_TRUE(factory);
    EXPECT_EQ(S_OK, DllCanUnloadNow()) << "a class object alone does not hold the module";

    {
        ComPtr<IUnknown> sink;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, sink.ReceiveVoid()));
        EXPECT_EQ(S_FALSE, DllCanUnloadNow());
        ComPtr<IUnknown> second;
        // A second reference to the same object, so resetting the first must not free the module.
        // The end of the block releases this one.
        ASSERT_EQ(S_OK, sink->QueryInterface(IID_IDispatch, second.ReceiveVoid()));
        sink.Reset();
        EXPECT_EQ(S_FALSE, DllCanUnloadNow()) << "one reference is left";
    }
    EXPECT_EQ(S_OK, DllCanUnloadNow());

    // Needs the matching FALSE below: a lock left behind would also fail the lock count check in
    // NoLeakTest's TearDown.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, DllCanUnloadNow());
}

}  // namespace
