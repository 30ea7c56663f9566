// The COM module of the program file: it holds the three sink classes in its
// object map and backs the four self-registration exports (DllCanUnloadNow,
// DllGetClassObject, DllRegisterServer, DllUnregisterServer; see
// Exports.def). The program itself never calls them: they exist for hosts
// that register the program file. comkit::CurrentModule() is this module.
#pragma once
#include "comkit/Module.h"

class CDeviceNotifyModule : public comkit::Module {
public:
    constexpr CDeviceNotifyModule();
};
