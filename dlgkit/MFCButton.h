#pragma once
// The library push button: drawn by the application's visual manager in a
// flat or 3-D look, with settings that can come from the dialog template.
#include <string>

#include "dlgkit/Controls.h"

struct ControlInitRecord;

class CMFCButton : public CButton {
    DECLARE_DYNAMIC(CMFCButton)
public:
    // Looks of the button face.
    enum FlatStyle { BUTTONSTYLE_3D, BUTTONSTYLE_FLAT, BUTTONSTYLE_SEMIFLAT, BUTTONSTYLE_NOBORDERS };

    CMFCButton() = default;

    // Applies the settings of a template record ("MFCButton_Style" and the
    // rest).
    void ApplyInitTags(const std::string& tags);

    FlatStyle m_nFlatStyle = BUTTONSTYLE_3D;
    BOOL m_bAutosize = FALSE;
    BOOL m_bFullTextTooltip = FALSE;
    BOOL m_bImageOnTop = FALSE;
    BOOL m_bRightImage = FALSE;
    int m_nCursorType = 11;
    int m_nImageType = 8;
    std::wstring m_strTooltip;
    // The pointer is over the button.
    bool m_bHighlighted = false;

protected:
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnMouseLeave();
    // Enter on the focused button presses it, as on a standard push button;
    // the dialog manager would otherwise press the default button.
    UINT OnGetDlgCode(const MSG* pMsg);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);

    DECLARE_MESSAGE_MAP()
};
