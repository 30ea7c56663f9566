#pragma once
#include <string>

#include "dlgkit/Controls.h"
#include "dlgkit/Dialog.h"
#include "res/resource.h"

// Shows the version service's update notice and offers the installer
// download.
class VersionUpdateDSSDlg : public CDialogEx {
    DECLARE_DYNAMIC(VersionUpdateDSSDlg)
public:
    enum { IDD = IDD_VERSION_UPDATE };

    // A top-level dialog owned by no window: start-up shows no window of its
    // own before the notice is closed.
    VersionUpdateDSSDlg();

    std::wstring m_strMessage;  // line breaks already CR LF
    CStatic m_staticMessage;

protected:
    // Binds the notice control and shows m_strMessage in it, in both
    // directions.
    void DoDataExchange(CDataExchange* pDX) override;
    // "Go to download page": opens the installer download in the browser.
    void OnBnClickedOk();

    DECLARE_MESSAGE_MAP()
};
