#pragma once
// The maker's audio SDK as the program calls it. The SDK ships no header we
// may use, so its interfaces are declared here from its call-site contract:
// each method sits at the method-table position the SDK expects, and every
// position the program never calls is held by a placeholder (SlotN, N being
// the position) that must not be called. Handles, ids and values are 32 bits
// wide on every build.
#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

// The program's own event interfaces, handed to the SDK.
struct IOLDMDeviceNotification;
struct IOLDMFileProgressNotification;

// {BB5A6659-0AE4-4D24-9E84-9B01AA301863}
inline constexpr CLSID CLSID_SdkDeviceManager = {
    0xBB5A6659, 0x0AE4, 0x4D24, {0x9E, 0x84, 0x9B, 0x01, 0xAA, 0x30, 0x18, 0x63}};
// {4EF9F698-1860-4922-BC05-4C7C424F2319}
inline constexpr IID IID_IDeviceManager = {
    0x4EF9F698, 0x1860, 0x4922, {0xBC, 0x05, 0x4C, 0x7C, 0x42, 0x4F, 0x23, 0x19}};
// {ED870114-6802-40FC-A508-2C0A5B4F4819}
inline constexpr IID IID_IFileFunction = {
    0xED870114, 0x6802, 0x40FC, {0xA5, 0x08, 0x2C, 0x0A, 0x5B, 0x4F, 0x48, 0x19}};
// {C73A3375-461B-4BE5-8B1E-F93E77A5BB70}
inline constexpr IID IID_IButtonFunction = {
    0xC73A3375, 0x461B, 0x4BE5, {0x8B, 0x1E, 0xF9, 0x3E, 0x77, 0xA5, 0xBB, 0x70}};
// {86E8EB03-6A5E-4506-B416-AA75907E6BFB}
inline constexpr IID IID_IAuxFunction1 = {
    0x86E8EB03, 0x6A5E, 0x4506, {0xB4, 0x16, 0xAA, 0x75, 0x90, 0x7E, 0x6B, 0xFB}};
// {EC8FA9DA-F8F6-46D3-86B6-3968E812813B}
inline constexpr IID IID_IAuxFunction2 = {
    0xEC8FA9DA, 0xF8F6, 0x46D3, {0x86, 0xB6, 0x39, 0x68, 0xE8, 0x12, 0x81, 0x3B}};
// {62AAE7E4-02BF-46FD-9161-EC9B3017DD74}
inline constexpr IID IID_IAuxFunction3 = {
    0x62AAE7E4, 0x02BF, 0x46FD, {0x91, 0x61, 0xEC, 0x9B, 0x30, 0x17, 0xDD, 0x74}};

#define QUILLET_SDK_SLOT(n) virtual HRESULT STDMETHODCALLTYPE Slot##n() = 0;
#define QUILLET_SDK_SLOTS_3_TO_9                                                    \
    QUILLET_SDK_SLOT(3) QUILLET_SDK_SLOT(4) QUILLET_SDK_SLOT(5) QUILLET_SDK_SLOT(6) \
    QUILLET_SDK_SLOT(7) QUILLET_SDK_SLOT(8) QUILLET_SDK_SLOT(9)
// Positions tens0 to tens9.
#define QUILLET_SDK_SLOTS_DECADE(tens)                                              \
    QUILLET_SDK_SLOT(tens##0) QUILLET_SDK_SLOT(tens##1) QUILLET_SDK_SLOT(tens##2)   \
    QUILLET_SDK_SLOT(tens##3) QUILLET_SDK_SLOT(tens##4) QUILLET_SDK_SLOT(tens##5)   \
    QUILLET_SDK_SLOT(tens##6) QUILLET_SDK_SLOT(tens##7) QUILLET_SDK_SLOT(tens##8)   \
    QUILLET_SDK_SLOT(tens##9)

struct IDevice : public IUnknown {
    QUILLET_SDK_SLOT(3) QUILLET_SDK_SLOT(4) QUILLET_SDK_SLOT(5) QUILLET_SDK_SLOT(6)
    QUILLET_SDK_SLOT(7)
    // 8: success means the device offers the function riid names.
    virtual HRESULT STDMETHODCALLTYPE GetFunction(const IID* riid, IUnknown** ppFunction) = 0;
    QUILLET_SDK_SLOT(9)
    QUILLET_SDK_SLOTS_DECADE(1)
    // 20
    virtual HRESULT STDMETHODCALLTYPE GetDeviceId(ULONG* pId) = 0;
};

struct IDeviceEnumerator : public IUnknown {
    QUILLET_SDK_SLOTS_3_TO_9
    QUILLET_SDK_SLOT(10) QUILLET_SDK_SLOT(11)
    // 12: failure ends the listing.
    virtual HRESULT STDMETHODCALLTYPE NextDevice(IDevice** ppDevice) = 0;
};

struct IDeviceManager : public IUnknown {
    QUILLET_SDK_SLOTS_3_TO_9
    // 10
    virtual HRESULT STDMETHODCALLTYPE GetDeviceEnumerator(IDeviceEnumerator** ppEnum) = 0;
    QUILLET_SDK_SLOT(11)
    // 12: success means the manager knows the device.
    virtual HRESULT STDMETHODCALLTYPE GetDevice(ULONG id, IDevice** ppDevice) = 0;
    // 13
    virtual HRESULT STDMETHODCALLTYPE RegisterDeviceNotify(IOLDMDeviceNotification* pSink, ULONG* pCookie) = 0;
    // 14
    virtual HRESULT STDMETHODCALLTYPE UnregisterDeviceNotify(ULONG cookie) = 0;
};

struct IFileFunction : public IUnknown {
    QUILLET_SDK_SLOTS_3_TO_9
    QUILLET_SDK_SLOTS_DECADE(1) QUILLET_SDK_SLOTS_DECADE(2) QUILLET_SDK_SLOTS_DECADE(3)
    QUILLET_SDK_SLOTS_DECADE(4) QUILLET_SDK_SLOTS_DECADE(5) QUILLET_SDK_SLOTS_DECADE(6)
    QUILLET_SDK_SLOTS_DECADE(7)
    // 80
    virtual HRESULT STDMETHODCALLTYPE Prepare() = 0;
    QUILLET_SDK_SLOT(81)
    // 82: success means the recording is open.
    virtual HRESULT STDMETHODCALLTYPE OpenFile(BSTR path, ULONG* pHandle) = 0;
    // 83
    virtual HRESULT STDMETHODCALLTYPE CloseFile(ULONG handle) = 0;
    // 84
    virtual HRESULT STDMETHODCALLTYPE QueryFile(ULONG handle, ULONG* pValue) = 0;
    QUILLET_SDK_SLOT(85) QUILLET_SDK_SLOT(86) QUILLET_SDK_SLOT(87) QUILLET_SDK_SLOT(88)
    QUILLET_SDK_SLOT(89) QUILLET_SDK_SLOT(90) QUILLET_SDK_SLOT(91) QUILLET_SDK_SLOT(92)
    QUILLET_SDK_SLOT(93) QUILLET_SDK_SLOT(94) QUILLET_SDK_SLOT(95) QUILLET_SDK_SLOT(96)
    // 97: writes the WAV file; reports progress to pProgress while it runs.
    virtual HRESULT STDMETHODCALLTYPE ExportFile(ULONG handle, BSTR target, ULONG reserved, ULONG mode,
                                                 IOLDMFileProgressNotification* pProgress) = 0;
};

struct IAuxFunction1 : public IUnknown {
    QUILLET_SDK_SLOTS_3_TO_9
    QUILLET_SDK_SLOT(10) QUILLET_SDK_SLOT(11) QUILLET_SDK_SLOT(12) QUILLET_SDK_SLOT(13)
    // 14
    virtual HRESULT STDMETHODCALLTYPE GetExtra(IUnknown** ppExtra) = 0;
};

// The program holds these and calls nothing on them.
struct IButtonFunction : public IUnknown {};
struct IAuxFunction2 : public IUnknown {};
struct IAuxFunction3 : public IUnknown {};

#undef QUILLET_SDK_SLOTS_DECADE
#undef QUILLET_SDK_SLOTS_3_TO_9
#undef QUILLET_SDK_SLOT
