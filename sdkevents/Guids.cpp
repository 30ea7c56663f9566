// The one definition of the type library's identifiers.
#include <windows.h>
#include <ole2.h>
#include <initguid.h>

#include "sdkevents/DeviceNotify.h"
