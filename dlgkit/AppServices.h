#pragma once
// Start-up services of the dialog class library.
#include "dlgkit/Object.h"

// Lets dialogs host OLE controls. Our dialogs host none, so there is nothing
// to prepare; start-up still calls it at its place.
inline void AfxEnableControlContainer() {}

// Owned by start-up for the life of InitInstance.
class CShellManager {
public:
    CShellManager() = default;
    CShellManager(const CShellManager&) = delete;
    CShellManager& operator=(const CShellManager&) = delete;
};
