// The device-event sink that the SDK client registers with the SDK's device
// manager. Free-threaded: the SDK may call it on any thread.
//
// In-process use (the SDK client):
//     IOLDMDeviceNotification* sink = nullptr;
//     COLDMDeviceNotification* object = nullptr;
//     COLDMDeviceNotification::CreateInstance(&sink, &object);
//     object->SetOwner(owner);   // owner: IDeviceNotifyOwner*
//     sink->Initialze(PtrToUlong(owner));   // only 32-bit builds take the owner from here
// `object` stays valid as long as `sink` holds its reference.
#pragma once
#include <windows.h>

#include "comkit/DualObject.h"
#include "sdkevents/DeviceNotify.h"
#include "sdkevents/DeviceNotifyOwner.h"

extern const comkit::DispatchTable kDeviceNotificationDispatch;

class COLDMDeviceNotification
    : public comkit::DualObject<COLDMDeviceNotification, IOLDMDeviceNotification, kDeviceNotificationDispatch,
                                CLSID_COLDMDeviceNotification, comkit::MultiThreadModel>,
      public DeviceNotifyOwnerLink {
public:
    // IOLDMDeviceNotification
    STDMETHODIMP OnDeviceNotify(ULONG Param1, ULONG Param2, ULONG Param3) override;
    STDMETHODIMP OnDeviceNotifyString(ULONG Param1, ULONG Param2, BSTR Param3) override;
    STDMETHODIMP OnDeviceErrorNotify(ULONG Param1, ULONG Param2, ULONG Param3) override;
    // The interface carries the owner's address in 32 bits. A 32-bit build
    // takes `Param` as the address of an IDeviceNotifyOwner; a 64-bit build
    // cannot, and leaves the owner to SetOwner.
    STDMETHODIMP Initialze(ULONG Param) override;

protected:
    COLDMDeviceNotification() = default;
};
