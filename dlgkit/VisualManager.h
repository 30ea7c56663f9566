#pragma once
// The visual manager draws the library buttons; start-up picks the one used
// by every themed control.
#include "dlgkit/Object.h"

class CMFCVisualManager : public CObject {
    DECLARE_DYNCREATE(CMFCVisualManager)
public:
    CMFCVisualManager() = default;

    // Makes an object of pRTIClass (a CMFCVisualManager kind) the manager.
    static void SetDefaultManager(const CRuntimeClass* pRTIClass);
    static CMFCVisualManager* GetInstance();
};

// Draws with the native theme of the running Windows.
class CMFCVisualManagerWindows : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerWindows)
public:
    CMFCVisualManagerWindows() = default;
};
