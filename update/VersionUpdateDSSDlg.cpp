#include "update/VersionUpdateDSSDlg.h"

#include <shellapi.h>

#include "app/Settings.h"

IMPLEMENT_DYNAMIC(VersionUpdateDSSDlg, CDialogEx)

BEGIN_MESSAGE_MAP(VersionUpdateDSSDlg, CDialogEx)
    ON_BN_CLICKED(IDOK, OnBnClickedOk)
END_MESSAGE_MAP()

VersionUpdateDSSDlg::VersionUpdateDSSDlg() : CDialogEx(IDD, nullptr) {}

void VersionUpdateDSSDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_UPDATE_MESSAGE, m_staticMessage);
    m_staticMessage.SetWindowText(m_strMessage);
}

void VersionUpdateDSSDlg::OnBnClickedOk() {
    // The browser's failure to start is not the dialog's concern: it closes
    // all the same.
    ShellExecuteW(nullptr, L"open", kSetupDownloadUrl, nullptr, nullptr, SW_SHOWNORMAL);
    CDialogEx::OnOK();
}
