/*
 * Passes the SDK's device events to an owner twice: a direct call on the reporting thread, then a
 * posted window message. Without an owner, events are answered with S_OK and dropped. The tables
 * let IDispatch callers reach the same four methods.
 */
#include "sdkevents/DeviceNotification.h"

#include <iterator>

namespace {

IOLDMDeviceNotification* Sink(IDispatch* itf) {
    return static_cast<IOLDMDeviceNotification*>(itf);
}

constexpr comkit::DispatchMethod kMethods[] = {
    {1, 3, {VT_I4, VT_I4, VT_I4},
     [](IDispatch* itf, VARIANT* const* a) {
         // V_UI4 reads the VT_I4 value's 32 bits as unsigned, so a device id like 0xA0000101
         // arrives unchanged.
         return Sink(itf)->OnDeviceNotify(V_UI4(a[0]), V_UI4(a[1]), V_UI4(a[2]));
     }},
    {2, 3, {VT_I4, VT_I4, VT_BSTR},
     [](IDispatch* itf, VARIANT* const* a) {
         return Sink(itf)->OnDeviceNotifyString(V_UI4(a[0]), V_UI4(a[1]), V_BSTR(a[2]));
     }},
    {3, 3, {VT_I4, VT_I4, VT_I4},
     [](IDispatch* itf, VARIANT* const* a) {
         return Sink(itf)->OnDeviceErrorNotify(V_UI4(a[0]), V_UI4(a[1]), V_UI4(a[2]));
     }},
    {4, 1, {VT_I4}, [](IDispatch* itf, VARIANT* const* a) { return Sink(itf)->Initialze(V_UI4(a[0])); }},
};

constexpr comkit::DispatchName kNames[] = {
    {L"Param1", 0},         {L"Param2", 1},
    {L"Param3", 2},         {L"OnDeviceNotify", 1},
    {L"OnDeviceNotifyString", 2}, {L"OnDeviceErrorNotify", 3},
    {L"Param", 0},          {L"Initialze", 4},
};

}  // namespace

extern const comkit::DispatchTable kDeviceNotificationDispatch = {
    &IID_IOLDMDeviceNotification, kMethods, std::size(kMethods), kNames, std::size(kNames), 3,
};

STDMETHODIMP COLDMDeviceNotification::OnDeviceNotify(ULONG Param1, ULONG Param2, ULONG) {
    // One read, so check, call and post use the same pointer even if SetOwner runs in between.
    IDeviceNotifyOwner* owner = m_pOwner;
    if (!owner) return S_OK;
    // Called before the post, so the owner has handled the event before its window can get the
    // message.
    owner->OnDeviceNotify(Param1, Param2);
    PostMessageW(owner->NotifyWindow(), kDeviceNotifyMessage, static_cast<WPARAM>(Param1), static_cast<LPARAM>(Param2));
    return S_OK;
}

STDMETHODIMP COLDMDeviceNotification::OnDeviceNotifyString(ULONG, ULONG, BSTR) {
    return S_OK;
}

STDMETHODIMP COLDMDeviceNotification::OnDeviceErrorNotify(ULONG, ULONG, ULONG) {
    return S_OK;
}

STDMETHODIMP COLDMDeviceNotification::Initialze(ULONG Param) {
#ifndef _WIN64
    // The cast adjusts nothing, so Param must be the IDeviceNotifyOwner base's own address; zero
    // clears the owner.
    SetOwner(reinterpret_cast<IDeviceNotifyOwner*>(static_cast<UINT_PTR>(Param)));
#else
    (void)Param;
#endif
    return S_OK;
}
