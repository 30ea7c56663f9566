#pragma once
// The help dialog: the program's version and buttons for the help and
// contact pages.
#include "dlgkit/Controls.h"
#include "dlgkit/Dialog.h"

class HelpDSSDlg : public CDialogEx {
    DECLARE_DYNAMIC(HelpDSSDlg)
public:
    HelpDSSDlg();

    CStatic m_staticVersion;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnBnClickedHelp();
    void OnBnClickedContactUs();

    DECLARE_MESSAGE_MAP()
};
