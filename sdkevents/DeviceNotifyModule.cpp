/*
 * Makes the three sink classes available to COM hosts: the DLL exports forward to one module
 * object, which works from an object map of class ids, creators and registration strings.
 */
#include "sdkevents/DeviceNotifyModule.h"

#include <olectl.h>

#include <iterator>

#include "comkit/Object.h"
#include "sdkevents/ButtonNotification.h"
#include "sdkevents/DeviceNotification.h"
#include "sdkevents/FileProgressNotification.h"

namespace {

// The last string of each entry must agree with the class's threading model: "both" goes with
// MultiThreadModel, "apartment" with SingleThreadModel. Were the button sink registered as "both",
// COM could create it in a multithreaded apartment and let several threads call it at once.
constexpr comkit::ObjectMapEntry kObjectMap[] = {
    {&CLSID_COLDMFileProgressNotification, &comkit::CreateInstance<COLDMFileProgressNotification>,
     {L"RirUrodOri.COLDMFileProgressNotificatio", L"RirUrodOri.COLDMFileProgressNotification",
      L"COLDMFileProgressNotification Object", L"both"}},
    {&CLSID_COLDMDeviceNotification, &comkit::CreateInstance<COLDMDeviceNotification>,
     {L"OLDMDeviceNotif.OLDMDeviceNotif.1", L"OLDMDeviceNotif.OLDMDeviceNotif", L"COLDMDeviceNotification Object",
      L"both"}},
    {&CLSID_COLDMButtonNotification, &comkit::CreateInstance<COLDMButtonNotification>,
     {L"RirUrodOri.OLDMButtonNotification.1", L"RirUrodOri.OLDMButtonNotification",
      L"COLDMButtonNotification Object", L"apartment"}},
};

constexpr comkit::Replacement kModuleReplacements[] = {
    {L"APPID", L""},
};

}  // namespace

// Must stay above g_deviceNotifyModule, since a constant initializer can call only a constexpr
// constructor that is already defined.
constexpr CDeviceNotifyModule::CDeviceNotifyModule()
    : Module(&LIBID_DeviceNotify, kObjectMap, std::size(kObjectMap), kModuleReplacements,
             std::size(kModuleReplacements)) {}

// Hosts call the exports without running the program's start-up, so the
// module must be complete before any code runs.
__constinit CDeviceNotifyModule g_deviceNotifyModule;

comkit::Module& comkit::CurrentModule() {
    return g_deviceNotifyModule;
}

STDAPI DllCanUnloadNow() {
    return g_deviceNotifyModule.CanUnloadNow();
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    return g_deviceNotifyModule.GetClassObject(rclsid, riid, ppv);
}

STDAPI DllRegisterServer() {
    return g_deviceNotifyModule.RegisterServer();
}

STDAPI DllUnregisterServer() {
    return g_deviceNotifyModule.UnregisterServer();
}
