/*
 * Keeps a list of the SDK's devices, each with the function interfaces it offers, and runs
 * recording operations through a device's file function. Connect starts COM, registers for device
 * notifications and fills the list; later notifications add, rebuild or remove entries under the
 * client's lock. While an EntryHold exists they are queued instead, so that the entry pointers
 * handed out stay usable during an operation. Disconnect undoes all this in an order that lets go
 * of every COM pointer before COM itself is closed.
 */
#include "convert/DeviceManagerClient.h"

#include <objbase.h>
#include <oleauto.h>

#include <algorithm>

#include "sdkevents/ButtonNotification.h"
#include "sdkevents/DeviceNotification.h"
#include "sdkevents/FileProgressNotification.h"

namespace {

// A path as the SDK receives it: copied into a buffer of kSdkPathCapacity
// characters and made a BSTR. Null when the path does not fit.
class SdkPath {
public:
    explicit SdkPath(const std::wstring& path) {
        if (IsPathTooLongForSdk(path)) return;
        // The zero fill supplies the terminating null at which SysAllocString stops, since the
        // copy brings none.
        wchar_t buffer[kSdkPathCapacity] = {};
        std::copy(path.begin(), path.end(), buffer);
        m_bstr = SysAllocString(buffer);
    }
    ~SdkPath() { SysFreeString(m_bstr); }
    SdkPath(const SdkPath&) = delete;
    SdkPath& operator=(const SdkPath&) = delete;

    BSTR get() const { return m_bstr; }

private:
    BSTR m_bstr = nullptr;
};

// Null when there is no entry, no file link or no function, so the operations below need a single
// check before they use the device.
IFileFunction* FileFunctionOf(DeviceEntry* entry) {
    return entry && entry->m_pFileLink ? entry->m_pFileLink->m_pFunction.get() : nullptr;
}

template <class Itf>
HRESULT GetFunction(IDevice& device, REFIID riid, comkit::ComPtr<Itf>& function) {
    return device.GetFunction(&riid, reinterpret_cast<IUnknown**>(function.Receive()));
}

// A function of the device with a sink object of ours beside it; false when
// the device lacks the function.
template <class Function, class SinkInterface, class SinkObject>
bool GetFunctionWithSink(IDevice& device, REFIID riid, comkit::ComPtr<Function>& function,
                         comkit::ComPtr<SinkInterface>& sink, SinkObject*& object) {
    if (FAILED(GetFunction(device, riid, function))) return false;
    SinkObject::CreateInstance(sink.Receive(), &object);
    // A sink that cannot be created does not count as a failure: the function is kept, with no
    // sink beside it. The raw object pointer is cleared because only the sink's reference would
    // keep that object alive.
    if (!sink) object = nullptr;
    return true;
}

std::unique_ptr<FileLink> MakeFileLink(IDevice& device) {
    auto link = std::make_unique<FileLink>();
    if (!GetFunctionWithSink(device, IID_IFileFunction, link->m_pFunction, link->m_pProgressNotify,
                             link->m_pProgressObject))
        return nullptr;
    return link;
}

std::unique_ptr<ButtonLink> MakeButtonLink(IDevice& device) {
    auto link = std::make_unique<ButtonLink>();
    if (!GetFunctionWithSink(device, IID_IButtonFunction, link->m_pFunction, link->m_pButtonNotify,
                             link->m_pButtonObject))
        return nullptr;
    return link;
}

std::unique_ptr<AuxLink> MakeAuxLink(IDevice& device) {
    auto link = std::make_unique<AuxLink>();
    if (FAILED(GetFunction(device, IID_IAuxFunction1, link->m_pFunction))) return nullptr;
    // The result is not looked at: the link is kept for its function even when m_pExtra stays
    // empty.
    link->m_pFunction->GetExtra(link->m_pExtra.Receive());
    return link;
}

}  // namespace

// ---- entries ------------------------------------------------------------------

void BuildEntry(DeviceEntry& entry) {
    IDevice& device = *entry.m_pDevice.get();
    entry.m_pFileLink = MakeFileLink(device);
    entry.m_pButtonLink = MakeButtonLink(device);
    entry.m_pAuxLink = MakeAuxLink(device);
    GetFunction(device, IID_IAuxFunction2, entry.m_pAuxFunction2);
    GetFunction(device, IID_IAuxFunction3, entry.m_pAuxFunction3);
}

// Lets go of everything BuildEntry obtained but leaves m_pDevice, which RebuildEntry needs to ask
// for the functions again. Callers that drop the device for good reset it themselves afterwards.
void ReleaseEntry(DeviceEntry& entry) {
    if (FileLink* link = entry.m_pFileLink.get()) {
        link->m_pProgressNotify.Reset();
        link->m_pProgressObject = nullptr;
        link->m_pFunction.Reset();
        entry.m_pFileLink.reset();
    }
    if (ButtonLink* link = entry.m_pButtonLink.get()) {
        link->m_pButtonNotify.Reset();
        link->m_pButtonObject = nullptr;
        link->m_pFunction.Reset();
        entry.m_pButtonLink.reset();
    }
    if (AuxLink* link = entry.m_pAuxLink.get()) {
        link->m_pFunction.Reset();
        link->m_pExtra.Reset();
        entry.m_pAuxLink.reset();
    }
    entry.m_pAuxFunction2.Reset();
    entry.m_pAuxFunction3.Reset();
}

// ---- the client -----------------------------------------------------------------

CDeviceManagerClient::~CDeviceManagerClient() { Disconnect(); }

bool CDeviceManagerClient::Connect() {
    // A thread on which COM was already started also reports success and needs its own
    // CoUninitialize. A failure, such as a thread set to another threading model, does not end
    // Connect; the flag then keeps Disconnect from closing what this client did not open.
    m_bComInitialized = SUCCEEDED(CoInitialize(nullptr));
    if (FAILED(CoCreateInstance(CLSID_SdkDeviceManager, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceManager,
                                m_pManager.ReceiveVoid())))
        return false;
    if (FAILED(COLDMDeviceNotification::CreateInstance(m_pDeviceNotify.Receive(), &m_pDeviceNotifyObject)) ||
        !m_pDeviceNotify) {
        m_pDeviceNotifyObject = nullptr;
        return false;
    }
    // The interface carries the owner in 32 bits, too narrow for an address
    // on 64-bit builds; the in-process setter works on every build.
    IDeviceNotifyOwner* owner = this;
    m_pDeviceNotifyObject->SetOwner(owner);
    m_pDeviceNotify->Initialze(static_cast<ULONG>(reinterpret_cast<UINT_PTR>(owner)));
    // From here on OnDeviceNotify may be called while the loop below is still adding entries,
    // which is why AddEntry takes the lock.
    m_pManager->RegisterDeviceNotify(m_pDeviceNotify.get(), &m_dwNotifyCookie);

    if (FAILED(m_pManager->GetDeviceEnumerator(m_pDeviceEnum.Receive()))) return false;
    // The first failure code ends the loop. Each device is moved into its entry, which frees the
    // variable to receive the next one.
    for (comkit::ComPtr<IDevice> device; SUCCEEDED(m_pDeviceEnum->NextDevice(device.Receive()));) {
        ULONG id = 0;
        device->GetDeviceId(&id);
        AddEntry(id, std::move(device));
    }
    // With nothing enumerated, the default device is tried. Connect succeeds even without that
    // one; the list is then empty and ExportRecording answers kNoDeviceResult.
    if (!GetFirstDevice()) {
        comkit::ComPtr<IDevice> device;
        if (SUCCEEDED(m_pManager->GetDevice(kDefaultDeviceId, device.Receive())))
            AddEntry(kDefaultDeviceId, std::move(device));
    }
    return true;
}

// Also cleans up after a Connect that failed halfway, so each step copes with members that were
// never set. A second call, such as the destructor's after an explicit one, finds them empty and
// does nothing more.
void CDeviceManagerClient::Disconnect() {
    if (m_pManager) m_pManager->UnregisterDeviceNotify(m_dwNotifyCookie);
    // A notification still on its way, or an SDK that keeps the sink, must
    // not reach a client that is going away.
    if (m_pDeviceNotifyObject) m_pDeviceNotifyObject->SetOwner(nullptr);
    {
        CSingleLock lock(*this);
        for (auto& device : m_devices) {
            ReleaseEntry(*device.second);
            device.second->m_pDevice.Reset();
            device.second.reset();
        }
        m_devices.clear();
        m_pendingNotifications.clear();
    }
    m_pDeviceNotify.Reset();
    m_pDeviceNotifyObject = nullptr;
    m_pDeviceEnum.Reset();
    m_pManager.Reset();
    // This comes last because the interfaces released above need COM until they are gone. Clearing
    // the flag keeps the one CoUninitialize from being repeated.
    if (m_bComInitialized) {
        CoUninitialize();
        m_bComInitialized = FALSE;
    }
}

// The pointer is used after the lock is released, so an EntryHold should be in place before it is
// fetched; otherwise a notification may rebuild or delete the entry in the meantime.
DeviceEntry* CDeviceManagerClient::GetFirstDevice() {
    CSingleLock lock(*this);
    return m_devices.empty() ? nullptr : m_devices.front().second.get();
}

std::vector<std::pair<DWORD, DeviceEntry*>> CDeviceManagerClient::Devices() {
    CSingleLock lock(*this);
    std::vector<std::pair<DWORD, DeviceEntry*>> devices;
    for (const auto& device : m_devices) devices.emplace_back(device.first, device.second.get());
    return devices;
}

void CDeviceManagerClient::AddEntry(DWORD id, comkit::ComPtr<IDevice> device) {
    CSingleLock lock(*this);
    // The entry is completed before it joins the list, so no lookup meets one without its
    // functions.
    auto entry = std::make_unique<DeviceEntry>();
    entry->m_pDevice = std::move(device);
    BuildEntry(*entry);
    m_devices.emplace_back(id, std::move(entry));
}

// Takes no lock of its own: ApplyDeviceNotify calls it while OnDeviceNotify or ReleaseHold holds
// the lock.
DeviceEntry* CDeviceManagerClient::FindEntry(DWORD id) {
    for (auto& device : m_devices)
        if (device.first == id) return device.second.get();
    return nullptr;
}

// The DeviceEntry object stays at its address, so pointers to it remain valid, but links and
// functions read from it earlier do not.
void CDeviceManagerClient::RebuildEntry(DeviceEntry& entry) {
    ReleaseEntry(entry);
    BuildEntry(entry);
}

HRESULT CDeviceManagerClient::AddDevice(DWORD id) {
    if (!m_pManager) return E_UNEXPECTED;
    comkit::ComPtr<IDevice> device;
    const HRESULT hr = m_pManager->GetDevice(id, device.Receive());
    if (FAILED(hr)) return hr;
    AddEntry(id, std::move(device));
    return S_OK;
}

void CDeviceManagerClient::RemoveDevice(DWORD id) {
    CSingleLock lock(*this);
    const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                    [id](const auto& device) { return device.first == id; });
    if (found == m_devices.end()) return;
    // Taken off the list before its release, so that a call coming back on this thread meanwhile
    // cannot find a half-released entry.
    std::unique_ptr<DeviceEntry> entry = std::move(found->second);
    m_devices.erase(found);
    ReleaseEntry(*entry);
    entry->m_pDevice.Reset();
}

void CDeviceManagerClient::OnDeviceNotify(DWORD code, DWORD id) {
    if (code != kDeviceArrivedCode && code != kDeviceChangedCode) return;
    CSingleLock lock(*this);
    if (m_nHolds > 0) {
        m_pendingNotifications.emplace_back(code, id);
        return;
    }
    ApplyDeviceNotify(code, id);
}

void CDeviceManagerClient::ApplyDeviceNotify(DWORD code, DWORD id) {
    if (!m_pManager) return;
    DeviceEntry* entry = FindEntry(id);
    if (code == kDeviceArrivedCode) {
        // An arrival for an id already listed renews that entry instead of adding a second one
        // under the same id.
        if (entry) RebuildEntry(*entry);
        else AddDevice(id);
        return;
    }
    // A change notice does not say whether the device is still there, so the manager is asked.
    // Failure means it has gone and its entry is removed. On success the fetched pointer has
    // served its purpose: the rebuild uses the device stored in the entry, and an id not listed is
    // left alone.
    comkit::ComPtr<IDevice> device;
    if (FAILED(m_pManager->GetDevice(id, device.Receive()))) {
        RemoveDevice(id);
        return;
    }
    if (entry) RebuildEntry(*entry);
}

// Holds are counted and may overlap: with two, the first to end takes the count from 2 to 1 and
// changes nothing, and the second takes it to 0 and applies the queue in order of arrival.
// Disconnect does not wait for holds.
CDeviceManagerClient::EntryHold::EntryHold(CDeviceManagerClient& client) : m_client(client) {
    CSingleLock lock(m_client);
    ++m_client.m_nHolds;
}

CDeviceManagerClient::EntryHold::~EntryHold() { m_client.ReleaseHold(); }

void CDeviceManagerClient::ReleaseHold() {
    CSingleLock lock(*this);
    if (--m_nHolds > 0) return;
    // Applying one may take the lock again (AddDevice); nothing new is
    // queued meanwhile because the lock is held throughout.
    std::vector<std::pair<DWORD, DWORD>> pending;
    pending.swap(m_pendingNotifications);
    for (const auto& notification : pending) ApplyDeviceNotify(notification.first, notification.second);
}

// ---- operations on a recording ------------------------------------------------------

void PrepareRecording(DeviceEntry* entry) {
    if (IFileFunction* function = FileFunctionOf(entry)) function->Prepare();
}

// The handle is written only by OpenFile; when there is no file function, or the path is empty or
// too long, it keeps the caller's value.
bool OpenRecording(DeviceEntry* entry, const std::wstring& path, ULONG& handle) {
    IFileFunction* function = FileFunctionOf(entry);
    if (!function || path.empty()) return false;
    const SdkPath sdkPath(path);
    if (!sdkPath.get()) return false;
    return SUCCEEDED(function->OpenFile(sdkPath.get(), &handle));
}

// True says only that there was a file function to ask; the SDK's result and the value are both
// dropped.
bool QueryRecording(DeviceEntry* entry, ULONG handle) {
    IFileFunction* function = FileFunctionOf(entry);
    if (!function) return false;
    ULONG value = 0;
    function->QueryFile(handle, &value);
    return true;
}

HRESULT ExportRecording(DeviceEntry* entry, ULONG handle, const std::wstring& target, ULONG mode) {
    IFileFunction* function = FileFunctionOf(entry);
    if (!function) return kNoDeviceResult;
    // Checked before SdkPath is built, so that a null string afterwards can only mean that memory
    // ran out.
    if (IsPathTooLongForSdk(target)) return kPathTooLongResult;
    const SdkPath sdkTarget(target);
    if (!sdkTarget.get()) return E_OUTOFMEMORY;
    // A function was found, so m_pFileLink exists here; the sink passed is null when it could not
    // be created.
    return function->ExportFile(handle, sdkTarget.get(), 0, mode, entry->m_pFileLink->m_pProgressNotify.get());
}

void CloseRecording(DeviceEntry* entry, ULONG handle) {
    if (IFileFunction* function = FileFunctionOf(entry)) function->CloseFile(handle);
}
