// What the device and button sinks need of the object that owns them (in
// this program the SDK client, CDeviceManagerClient).
#pragma once
#include <windows.h>

// Window messages a sink posts to its owner's notification window.
constexpr UINT kDeviceNotifyMessage = 0x1400;  // wParam the event code, lParam the device id
constexpr UINT kButtonNotifyMessage = 0x1401;  // wParam the button code, lParam the SDK's value

struct IDeviceNotifyOwner {
    // Runs on whatever thread the SDK reports device events on; the sink holds
    // no lock while it calls, so the owner guards its own state.
    virtual void OnDeviceNotify(DWORD code, DWORD id) = 0;
    // The owner's m_hNotifyWnd: the window that the sink posts each event to.
    // Null is allowed; the post then lands in the reporting thread's queue.
    virtual HWND NotifyWindow() const = 0;

protected:
    ~IDeviceNotifyOwner() = default;
};

// A sink's link to its owner, set in-process by the owner itself.
class DeviceNotifyOwnerLink {
public:
    // Events go to `owner` from now on; null stops them.
    void SetOwner(IDeviceNotifyOwner* owner) { m_pOwner = owner; }
    IDeviceNotifyOwner* Owner() const { return m_pOwner; }

protected:
    IDeviceNotifyOwner* m_pOwner = nullptr;
};
