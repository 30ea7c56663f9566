// Helpers shared by the event-sink test programs.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comkit/ComPtr.h"
#include "comkit/Module.h"
#include "sdkevents/DeviceNotifyOwner.h"

namespace sink_testing {

using comkit::ComPtr;

// Every test leaves no object of the module alive and no server lock held.
class NoLeakTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(0, comkit::CurrentModule().GetLockCount()) << "objects or locks left alive";
    }
};

// An owner that records what the sink forwards and offers a window.
class RecordingOwner : public IDeviceNotifyOwner {
public:
    struct Event {
        DWORD code;
        DWORD id;
    };
    void OnDeviceNotify(DWORD code, DWORD id) override { events.push_back({code, id}); }
    HWND NotifyWindow() const override { return hNotifyWnd; }

    std::vector<Event> events;
    HWND hNotifyWnd = nullptr;
};

// Takes every message in [first, last] from this thread's queue (null window
// only when `window` is null).
inline std::vector<MSG> TakeMessages(HWND window, UINT first, UINT last) {
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageW(&msg, window ? window : reinterpret_cast<HWND>(-1), first, last, PM_REMOVE)) {
        taken.push_back(msg);
    }
    return taken;
}

inline VARIANT I4(LONG value) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
}
inline VARIANT UI4(ULONG value) {
    VARIANT v = I4(0);
    V_VT(&v) = VT_UI4;
    V_UI4(&v) = value;
    return v;
}
inline VARIANT I2(SHORT value) {
    VARIANT v = I4(0);
    V_VT(&v) = VT_I2;
    V_I2(&v) = value;
    return v;
}
// The caller clears it.
inline VARIANT Bstr(const wchar_t* text) {
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
    return v;
}

}  // namespace sink_testing
