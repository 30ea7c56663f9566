// The progress sink handed to the SDK with every file export. Free-threaded:
// the SDK calls it on the thread that runs the file operation, and it calls
// the installed functions there.
//
// In-process use: create it with CreateInstance, then store the two
// functions and the user data directly before the export starts.
#pragma once
#include <windows.h>

#include "comkit/DualObject.h"
#include "sdkevents/DeviceNotify.h"

// The answer that tells the SDK to cancel the running file operation.
constexpr HRESULT kCancelOperationResult = static_cast<HRESULT>(0x80040312);

// Nonzero asks for the running operation to be cancelled.
using CancelQueryFunction = int (*)(void* pUserData);
using ProgressFunction = void (*)(ULONGLONG totalFileSize, ULONGLONG totalBytesTransferred, void* pUserData);

extern const comkit::DispatchTable kFileProgressNotificationDispatch;

class COLDMFileProgressNotification
    : public comkit::DualObject<COLDMFileProgressNotification, IOLDMFileProgressNotification, kFileProgressNotificationDispatch,
                                CLSID_COLDMFileProgressNotification, comkit::MultiThreadModel> {
public:
    // IOLDMFileProgressNotification
    STDMETHODIMP OnProgressNotify(ULONGLONG totalFileSize, ULONGLONG totalBytesTransferred) override;

    CancelQueryFunction m_pfnCancelQuery = nullptr;
    ProgressFunction m_pfnProgress = nullptr;
    void* m_pUserData = nullptr;

protected:
    COLDMFileProgressNotification() = default;
};
