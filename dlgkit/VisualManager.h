#pragma once
// The visual manager draws the library buttons; start-up picks the one used
// by every themed control.
#include <windows.h>

#include "dlgkit/Object.h"

class CMFCButton;

class CMFCVisualManager : public CObject {
    DECLARE_DYNCREATE(CMFCVisualManager)
public:
    CMFCVisualManager() = default;

    // Makes an object of pRTIClass (a CMFCVisualManager kind) the manager.
    static void SetDefaultManager(const CRuntimeClass* pRTIClass);
    static CMFCVisualManager* GetInstance();

    // Paints the whole face of a library push button: background, border
    // for its look and state, caption, focus.
    virtual void OnDrawPushButton(CMFCButton& button, const DRAWITEMSTRUCT* item);

protected:
    // Classic border for the button's look; pressed and hot come from item
    // state and the button.
    void DrawClassicBorder(CMFCButton& button, const DRAWITEMSTRUCT* item, RECT* rect);
    void DrawCaption(CMFCButton& button, const DRAWITEMSTRUCT* item, RECT rect);
};

// Draws with the native theme of the running Windows; without one, in the
// classic look.
class CMFCVisualManagerWindows : public CMFCVisualManager {
    DECLARE_DYNCREATE(CMFCVisualManagerWindows)
public:
    CMFCVisualManagerWindows() = default;

    void OnDrawPushButton(CMFCButton& button, const DRAWITEMSTRUCT* item) override;
};
