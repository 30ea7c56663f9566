#pragma once
// The program's client of the maker's audio SDK: one connection per
// conversion, an entry for every device the SDK knows, and the operations on
// one recording that the conversion drives.
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comkit/ComPtr.h"
#include "convert/SdkInterfaces.h"
#include "convert/SdkPaths.h"
#include "dlgkit/SyncObjects.h"
#include "sdkevents/DeviceNotify.h"
#include "sdkevents/DeviceNotifyOwner.h"

class COLDMDeviceNotification;
class COLDMFileProgressNotification;
class COLDMButtonNotification;

// The device asked for when the enumerator lists none.
constexpr DWORD kDefaultDeviceId = 0xA0000101;
// Device notifications the client acts on: a device arrived or was rebuilt,
// and a device changed or went away.
constexpr DWORD kDeviceArrivedCode = 1725;
constexpr DWORD kDeviceChangedCode = 1726;

// ExportRecording's answer when there is no device entry or no file function.
constexpr HRESULT kNoDeviceResult = static_cast<HRESULT>(0x80050008);
// ExportRecording's answer for a target path that does not fit
// kSdkPathCapacity; the SDK is not called.
constexpr HRESULT kPathTooLongResult = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

struct FileLink {
    comkit::ComPtr<IFileFunction> m_pFunction;
    comkit::ComPtr<IOLDMFileProgressNotification> m_pProgressNotify;
    COLDMFileProgressNotification* m_pProgressObject = nullptr;  // lives as long as m_pProgressNotify
};

// Never handed to the SDK: the button sink lives and dies with the entry.
struct ButtonLink {
    comkit::ComPtr<IButtonFunction> m_pFunction;
    comkit::ComPtr<IOLDMButtonNotification> m_pButtonNotify;
    COLDMButtonNotification* m_pButtonObject = nullptr;  // lives as long as m_pButtonNotify
};

struct AuxLink {
    comkit::ComPtr<IAuxFunction1> m_pFunction;
    comkit::ComPtr<IUnknown> m_pExtra;
};

struct DeviceEntry {
    comkit::ComPtr<IDevice> m_pDevice;
    std::unique_ptr<FileLink> m_pFileLink;
    std::unique_ptr<ButtonLink> m_pButtonLink;
    std::unique_ptr<AuxLink> m_pAuxLink;
    comkit::ComPtr<IAuxFunction2> m_pAuxFunction2;
    comkit::ComPtr<IAuxFunction3> m_pAuxFunction3;
};

// The lock guards m_devices and the entries in it. Device notifications may
// arrive on the SDK's own threads at any time.
class CDeviceManagerClient : public CCriticalSection, public IDeviceNotifyOwner {
public:
    CDeviceManagerClient() = default;
    ~CDeviceManagerClient() override;

    // False when the SDK cannot be created or gives no device enumerator;
    // true otherwise, even with no device at all. Call once.
    bool Connect();
    // Lets go of everything, and uninitialises COM if Connect initialised it.
    void Disconnect();

    DeviceEntry* GetFirstDevice();

    // 1725 adds or rebuilds the device's entry, 1726 rebuilds or removes it;
    // other codes are ignored. While an EntryHold exists the change waits.
    void OnDeviceNotify(DWORD code, DWORD id) override;
    HWND NotifyWindow() const override { return m_hNotifyWnd; }

    HRESULT AddDevice(DWORD id);
    void RemoveDevice(DWORD id);

    // m_devices as it is now, front to back.
    std::vector<std::pair<DWORD, DeviceEntry*>> Devices();

    // The entries a caller got from GetFirstDevice stay alive and untouched
    // while a hold exists: device notifications are queued meanwhile and
    // applied, in order, when the last hold goes.
    class EntryHold {
    public:
        explicit EntryHold(CDeviceManagerClient& client);
        ~EntryHold();
        EntryHold(const EntryHold&) = delete;
        EntryHold& operator=(const EntryHold&) = delete;

    private:
        CDeviceManagerClient& m_client;
    };

private:
    using DeviceList = std::vector<std::pair<DWORD, std::unique_ptr<DeviceEntry>>>;

    void AddEntry(DWORD id, comkit::ComPtr<IDevice> device);
    DeviceEntry* FindEntry(DWORD id);
    void ApplyDeviceNotify(DWORD code, DWORD id);
    void RebuildEntry(DeviceEntry& entry);
    void ReleaseHold();

    comkit::ComPtr<IDeviceManager> m_pManager;
    comkit::ComPtr<IOLDMDeviceNotification> m_pDeviceNotify;
    COLDMDeviceNotification* m_pDeviceNotifyObject = nullptr;  // lives as long as m_pDeviceNotify
    DeviceList m_devices;
    comkit::ComPtr<IDeviceEnumerator> m_pDeviceEnum;
    BOOL m_bComInitialized = FALSE;
    DWORD m_dwNotifyCookie = 0;
    HWND m_hNotifyWnd = nullptr;  // never set: notifications are posted to no window

    int m_nHolds = 0;
    std::vector<std::pair<DWORD, DWORD>> m_pendingNotifications;  // (code, id)
};

// Asks the device for its functions and makes the entry's links.
void BuildEntry(DeviceEntry& entry);
// Releases the links in a fixed order; the device stays with the entry.
void ReleaseEntry(DeviceEntry& entry);

// Operations on one recording. entry may be null; each then does nothing or
// answers failure. A path longer than 260 characters is refused before any
// SDK call.
void PrepareRecording(DeviceEntry* entry);
bool OpenRecording(DeviceEntry* entry, const std::wstring& path, ULONG& handle);
bool QueryRecording(DeviceEntry* entry, ULONG handle);
HRESULT ExportRecording(DeviceEntry* entry, ULONG handle, const std::wstring& target, ULONG mode);
void CloseRecording(DeviceEntry* entry, ULONG handle);
