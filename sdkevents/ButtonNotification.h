// The sink for presses of a recorder's buttons. Apartment-threaded. The
// program creates one for every device with a button function but gives it
// no owner and never hands it to the SDK, so it stays silent; with an owner
// it would post kButtonNotifyMessage for each known button code.
#pragma once
#include <windows.h>

#include "comkit/Dispatch.h"
#include "comkit/ObjectRoot.h"
#include "sdkevents/DeviceNotify.h"
#include "sdkevents/DeviceNotifyOwner.h"

extern const comkit::DispatchTable kButtonNotificationDispatch;

class COLDMButtonNotification
    : public comkit::ObjectRoot<comkit::SingleThreadModel>,
      public comkit::DualInterface<IOLDMButtonNotification, kButtonNotificationDispatch>,
      public comkit::ProvideClassInfo<CLSID_COLDMButtonNotification> {
public:
    static HRESULT CreateInstance(IOLDMButtonNotification** ppSink, COLDMButtonNotification** ppObject = nullptr);

    IUnknown* FindInterface(REFIID riid);

    void SetOwner(IDeviceNotifyOwner* owner) { m_pOwner = owner; }
    IDeviceNotifyOwner* Owner() const { return m_pOwner; }

    // IOLDMButtonNotification
    STDMETHODIMP OnButtonChange(ULONG Param1, ULONG Param2, ULONG Param3) override;

protected:
    COLDMButtonNotification() = default;

private:
    IDeviceNotifyOwner* m_pOwner = nullptr;
};
