// IDispatch::Invoke of the three sinks through a table of calls, each also
// made through the platform's standard dispatch over the same type
// information where that must give the same answer.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdkevents/ButtonNotification.h"
#include "sdkevents/DeviceNotification.h"
#include "sdkevents/FileProgressNotification.h"
#include "tests/sdkevents/SinkTesting.h"

using namespace sink_testing;

namespace {

// Selects the class that SinkUnderTest creates and the callbacks it connects.
enum class Sink { kDevice, kProgress, kButton };

// Doubles as the starting value of the error position in CallWith, so a position the call never
// wrote cannot be mistaken for 0.
constexpr UINT kUnchecked = 0xFFFFFFFF;

// One call and everything it should cause. Because rgvarg is reversed, {I4(0), I4(7), I4(1725)}
// passes 1725 first, 7 second and 0 third, and the owner should see {1725, 7}. An empty forwarded
// or progress list is checked too: it demands that nothing was reported.
struct InvokeCase {
    const char* what;
    Sink sink;
    DISPID id;
    std::vector<VARIANT> rgvarg;  // as passed: last parameter first, named ones first of all
    // Entry i gives the parameter position of rgvarg[i], counted from the first parameter. With
    // rgvarg {5, 1725, 0} and named {1, 0, 2}, 1725 becomes parameter 0, 5 becomes parameter 1 and
    // 0 becomes parameter 2.
    std::vector<DISPID> named;
    HRESULT expected;
    // An index into rgvarg, not a parameter number: a bad first parameter of three is at position
    // 2, a bad last one at position 0.
    UINT argErr;                  // kUnchecked: not compared
    std::vector<RecordingOwner::Event> forwarded;  // device sink: what reaches the owner
    // Pairs of total and done, in the order LogProgress stores them. The arguments {I4(50),
    // I4(100)} therefore give {100, 50}.
    std::vector<std::pair<ULONGLONG, ULONGLONG>> progress;  // progress sink: what is reported
    // False skips the second run through DispInvoke altogether.
    bool standardAgrees;
};

struct ProgressLog {
    std::vector<std::pair<ULONGLONG, ULONGLONG>> reports;
};
// With this 0 as the answer, the valid progress calls in the table return S_OK and reach
// LogProgress.
int NeverCancel(void*) {
    return 0;
}
// The log pointer is the m_pUserData set by SinkUnderTest, so it must point to a ProgressLog that
// outlives the sink's calls.
void LogProgress(ULONGLONG total, ULONGLONG done, void* log) {
    static_cast<ProgressLog*>(log)->reports.emplace_back(total, done);
}

// One sink with everything it reports to, ready for a call.
class SinkUnderTest {
public:
    // Creates the sink and connects it to this object's own recorders. The casts store a sink
    // interface in an IDispatch pointer, which holds only while that interface begins with
    // IDispatch's methods. A failed creation is reported by EXPECT_EQ, which does not stop the
    // constructor.
    explicit SinkUnderTest(Sink kind) {
        switch (kind) {
        case Sink::kDevice: {
            COLDMDeviceNotification* object = nullptr;
            EXPECT_EQ(S_OK, COLDMDeviceNotification::CreateInstance(
                                reinterpret_cast<IOLDMDeviceNotification**>(m_dispatch.Receive()), &object));
            object->SetOwner(&m_owner);
            break;
        }
        case Sink::kProgress: {
            COLDMFileProgressNotification* object = nullptr;
            EXPECT_EQ(S_OK, COLDMFileProgressNotification::CreateInstance(
                                reinterpret_cast<IOLDMFileProgressNotification**>(m_dispatch.Receive()), &object));
            object->m_pfnCancelQuery = NeverCancel;
            object->m_pfnProgress = LogProgress;
            object->m_pUserData = &m_progress;
            break;
        }
        case Sink::kButton:
            EXPECT_EQ(S_OK, COLDMButtonNotification::CreateInstance(
                                reinterpret_cast<IOLDMButtonNotification**>(m_dispatch.Receive())));
            break;
        }
    }
    // The owner offers no window here, so the drain asks for messages posted to the thread itself.
    // Anything left in the queue would otherwise be there for later cases and tests on the same
    // thread.
    ~SinkUnderTest() { TakeMessages(nullptr, kDeviceNotifyMessage, kDeviceNotifyMessage); }

    IDispatch* dispatch() const { return m_dispatch.get(); }
    const RecordingOwner& owner() const { return m_owner; }
    const ProgressLog& progress() const { return m_progress; }

private:
    RecordingOwner m_owner;
    ProgressLog m_progress;
    // Declared last so that it is released first: the sink was given the addresses of m_owner and
    // m_progress, which must still exist when its reference goes.
    ComPtr<IDispatch> m_dispatch;
};

struct Outcome {
    HRESULT hr;
    UINT argErr;
};

// Copies of the case's arguments, so that a call may not change the table.
std::vector<VARIANT> CopyArgs(const std::vector<VARIANT>& args) {
    std::vector<VARIANT> copies(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        // VariantCopy clears its destination before writing, so each copy has to be a valid
        // VARIANT beforehand. Strings are duplicated, which lets CallWith free its arguments
        // without touching the table's.
        VariantInit(&copies[i]);
        VariantCopy(&copies[i], const_cast<VARIANT*>(&args[i]));
    }
    return copies;
}

// Runs one call with private copies of the arguments. The callable decides the route, so Invoke
// and DispInvoke get the same parameter block and the same cleanup. With withParams false it
// receives a null block instead.
template <class Call>
Outcome CallWith(const InvokeCase& c, bool withParams, Call call) {
    std::vector<VARIANT> args = CopyArgs(c.rgvarg);
    std::vector<DISPID> named = c.named;
    // The block only points into args and named, so both must stay alive and unresized until the
    // call returns. Empty lists are passed as null with a count of 0.
    DISPPARAMS params = {args.empty() ? nullptr : args.data(), named.empty() ? nullptr : named.data(),
                         static_cast<UINT>(args.size()), static_cast<UINT>(named.size())};
    Outcome outcome = {E_FAIL, kUnchecked};
    VARIANT result;
    // Initialised because VariantClear below reads its type even when the call fails without
    // writing a result.
    VariantInit(&result);
    outcome.hr = call(withParams ? &params : nullptr, &result, &outcome.argErr);
    VariantClear(&result);
    for (VARIANT& arg : args) VariantClear(&arg);
    return outcome;
}

// Makes the call through the sink's own Invoke and, where the case allows, again through
// DispInvoke. Each route gets a new sink, so what the first one recorded cannot be counted in the
// second.
void CheckCase(const InvokeCase& c, bool withParams) {
    SCOPED_TRACE(c.what);
    {
        SinkUnderTest sink(c.sink);
        const Outcome ours = CallWith(c, withParams, [&](DISPPARAMS* params, VARIANT* result, UINT* argErr) {
            return sink.dispatch()->Invoke(c.id, IID_NULL, 0x0409, DISPATCH_METHOD, params, result, nullptr,
                                           argErr);
        });
        EXPECT_EQ(c.expected, ours.hr) << std::hex << "0x" << ours.hr;
        if (c.argErr != kUnchecked) {
            EXPECT_EQ(c.argErr, ours.argErr);
        }
        const auto& events = sink.owner().events;
        // Must be fatal: the loop below indexes both lists by the same i. It returns from
        // CheckCase, so the standard comparison is skipped as well, but the test goes on to the
        // next case.
        ASSERT_EQ(c.forwarded.size(), events.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(c.forwarded[i].code, events[i].code);
            EXPECT_EQ(c.forwarded[i].id, events[i].id);
        }
        EXPECT_EQ(c.progress, sink.progress().reports);
    }
    if (!c.standardAgrees) return;
    SinkUnderTest sink(c.sink);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, sink.dispatch()->GetTypeInfo(0, 0x0409, info.Receive()));
    const Outcome standard = CallWith(c, withParams, [&](DISPPARAMS* params, VARIANT* result, UINT* argErr) {
        // DispInvoke converts the arguments from the type information and then calls the sink's
        // method directly, so the owner and the log still record what arrives.
        return DispInvoke(sink.dispatch(), info.get(), c.id, DISPATCH_METHOD, params, result, nullptr, argErr);
    });
    // Wine's standard dispatch leaves the error position unset, so only the
    // result is compared.
    EXPECT_EQ(c.expected, standard.hr) << "standard dispatch: 0x" << std::hex << standard.hr;
    // Only the number of forwarded events is compared on this route, while progress reports are
    // compared by value.
    EXPECT_EQ(c.forwarded.size(), sink.owner().events.size()) << "standard dispatch";
    EXPECT_EQ(c.progress, sink.progress().reports) << "standard dispatch";
}

using InvokeTest = NoLeakTest;

TEST_F(InvokeTest, CallsConvertsAndRefusesByTheTable) {
    // A VARIANT copies as a plain struct, so table entries that use one of these strings share its
    // one BSTR. The table never frees it, and these variants must stay uncleared until the last
    // case has run.
    const VARIANT abc = Bstr(L"abc");
    const VARIANT twelve = Bstr(L"12");
    const VARIANT fifty = Bstr(L"50");
    const VARIANT text = Bstr(L"device text");
    const std::vector<InvokeCase> cases = {
        // Device sink, every member with its own argument count.
        {"OnDeviceNotify", Sink::kDevice, 1, {I4(0), I4(7), I4(1725)}, {}, S_OK, kUnchecked, {{1725, 7}}, {}, true},
        {"OnDeviceNotify takes unsigned ids whole", Sink::kDevice, 1, {UI4(0), UI4(0xA0000101), UI4(1726)}, {},
         S_OK, kUnchecked, {{1726, 0xA0000101}}, {}, true},
        {"OnDeviceNotifyString", Sink::kDevice, 2, {text, I4(2), I4(1)}, {}, S_OK, kUnchecked, {}, {}, true},
        {"OnDeviceNotifyString converts a number to text", Sink::kDevice, 2, {I4(42), I4(2), I4(1)}, {}, S_OK,
         kUnchecked, {}, {}, true},
        {"OnDeviceErrorNotify converts VT_I2", Sink::kDevice, 3, {I2(3), I2(2), I2(1)}, {}, S_OK, kUnchecked, {},
         {}, true},
        {"Initialze", Sink::kDevice, 4, {I4(0)}, {}, S_OK, kUnchecked, {}, {}, true},
        {"OnDeviceNotify converts VT_I2", Sink::kDevice, 1, {I2(9), I2(5), I2(1725)}, {}, S_OK, kUnchecked,
         {{1725, 5}}, {}, true},
        {"OnDeviceNotify converts a numeric string", Sink::kDevice, 1, {I4(0), I4(5), twelve}, {}, S_OK, kUnchecked,
         {{12, 5}}, {}, true},
        {"first parameter not a number: position 2", Sink::kDevice, 1, {I4(0), I4(5), abc}, {}, DISP_E_TYPEMISMATCH,
         2, {}, {}, true},
        {"last parameter not a number: position 0", Sink::kDevice, 3, {abc, I4(5), I4(1)}, {}, DISP_E_TYPEMISMATCH,
         0, {}, {}, true},
        // Wine's standard dispatch ignores surplus arguments, so it cannot be
        // compared where there are more than the member takes.
        {"Initialze with two arguments", Sink::kDevice, 4, {I4(0), I4(0)}, {}, DISP_E_BADPARAMCOUNT, kUnchecked, {},
         {}, false},
        {"OnDeviceNotify with two arguments", Sink::kDevice, 1, {I4(5), I4(1725)}, {}, DISP_E_BADPARAMCOUNT,
         kUnchecked, {}, {}, true},
        {"OnDeviceNotify with none", Sink::kDevice, 1, {}, {}, DISP_E_BADPARAMCOUNT, kUnchecked, {}, {}, true},
        {"four arguments are more than any member takes", Sink::kDevice, 1, {I4(0), I4(0), I4(5), I4(1725)}, {},
         DISP_E_BADPARAMCOUNT, kUnchecked, {}, {}, false},
        {"unknown DISPID 5", Sink::kDevice, 5, {I4(0)}, {}, DISP_E_MEMBERNOTFOUND, kUnchecked, {}, {}, true},
        {"unknown DISPID 0", Sink::kDevice, 0, {}, {}, DISP_E_MEMBERNOTFOUND, kUnchecked, {}, {}, true},
        {"too many arguments beat an unknown DISPID", Sink::kDevice, 5, {I4(0), I4(0), I4(0), I4(0)}, {},
         DISP_E_BADPARAMCOUNT, kUnchecked, {}, {}, false},
        // Named arguments go to the position they name.
        {"all arguments named, out of order", Sink::kDevice, 1, {I4(5), I4(1725), I4(0)}, {1, 0, 2}, S_OK,
         kUnchecked, {{1725, 5}}, {}, true},
        {"last parameter named", Sink::kDevice, 1, {I4(0), I4(5), I4(1726)}, {2}, S_OK, kUnchecked, {{1726, 5}}, {},
         true},
        {"named position past the arguments", Sink::kDevice, 1, {I4(0), I4(5), I4(1725)}, {3},
         DISP_E_PARAMNOTFOUND, 0, {}, {}, false},
        {"second named position negative", Sink::kDevice, 1, {I4(0), I4(5), I4(1725)}, {0, DISPID_PROPERTYPUT},
         DISP_E_PARAMNOTFOUND, 1, {}, {}, false},
        {"named position below the count of the method but not of the call", Sink::kDevice, 1, {I4(5), I4(1725)},
         {2}, DISP_E_PARAMNOTFOUND, 0, {}, {}, false},
        // File-progress sink.
        {"OnProgressNotify", Sink::kProgress, 1, {I4(50), I4(100)}, {}, S_OK, kUnchecked, {}, {{100, 50}}, true},
        {"OnProgressNotify converts text and VT_I2", Sink::kProgress, 1, {fifty, I2(100)}, {}, S_OK, kUnchecked, {},
         {{100, 50}}, true},
        {"OnProgressNotify with a name for a size", Sink::kProgress, 1, {abc, I4(100)}, {}, DISP_E_TYPEMISMATCH, 0,
         {}, {}, true},
        {"three arguments to the progress sink", Sink::kProgress, 1, {I4(0), I4(50), I4(100)}, {},
         DISP_E_BADPARAMCOUNT, kUnchecked, {}, {}, false},
        {"OnProgressNotify with one", Sink::kProgress, 1, {I4(100)}, {}, DISP_E_BADPARAMCOUNT, kUnchecked, {}, {},
         true},
        {"unknown DISPID on the progress sink", Sink::kProgress, 2, {I4(50), I4(100)}, {}, DISP_E_MEMBERNOTFOUND,
         kUnchecked, {}, {}, true},
        // Button sink.
        {"OnButtonChange converts VT_I2", Sink::kButton, 1, {I2(0), I2(1), I2(1528)}, {}, S_OK, kUnchecked, {}, {},
         true},
        {"OnButtonChange with two", Sink::kButton, 1, {I4(1), I4(1528)}, {}, DISP_E_BADPARAMCOUNT, kUnchecked, {},
         {}, true},
        {"OnButtonChange with the wrong first parameter", Sink::kButton, 1, {I4(0), I4(1), abc}, {},
         DISP_E_TYPEMISMATCH, 2, {}, {}, true},
        {"unknown DISPID on the button sink", Sink::kButton, 4, {I4(0)}, {}, DISP_E_MEMBERNOTFOUND, kUnchecked, {},
         {}, true},
    };
    for (const InvokeCase& c : cases) CheckCase(c, true);
    // Clears copies of the four variants, which frees each shared string once. The originals and
    // the table then hold dangling pointers and must not be used again.
    for (VARIANT v : {abc, twelve, fifty, text}) VariantClear(&v);
}

// DISPID 1 exists on each of the three sinks, so the refusal comes from the null block and not
// from an unknown member. standardAgrees is false, which keeps the null block away from
// DispInvoke.
TEST_F(InvokeTest, RefusesAMissingParameterBlock) {
    for (Sink kind : {Sink::kDevice, Sink::kProgress, Sink::kButton}) {
        const InvokeCase c = {"no DISPPARAMS", kind, 1, {}, {}, DISP_E_BADVARTYPE, kUnchecked, {}, {}, false};
        CheckCase(c, false);
    }
}

}  // namespace
