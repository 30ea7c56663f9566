// The sink for presses of a recorder's buttons. Apartment-threaded. The
// program creates one for every device with a button function but gives it
// no owner and never hands it to the SDK, so it stays silent; with an owner
// it would post kButtonNotifyMessage for each known button code.
#pragma once
#include <windows.h>

#include "comkit/DualObject.h"
#include "sdkevents/DeviceNotify.h"
#include "sdkevents/DeviceNotifyOwner.h"

extern const comkit::DispatchTable kButtonNotificationDispatch;

class COLDMButtonNotification
    : public comkit::DualObject<COLDMButtonNotification, IOLDMButtonNotification, kButtonNotificationDispatch,
                                CLSID_COLDMButtonNotification, comkit::SingleThreadModel>,
      public DeviceNotifyOwnerLink {
public:
    // IOLDMButtonNotification
    STDMETHODIMP OnButtonChange(ULONG Param1, ULONG Param2, ULONG Param3) override;

protected:
    COLDMButtonNotification() = default;
};
