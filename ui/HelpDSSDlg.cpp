/*
 * Fills the version label during data exchange and leaves it to the shell to open the help and
 * contact pages when their buttons are clicked.
 */
#include "ui/HelpDSSDlg.h"

#include <shellapi.h>

#include "app/QuilletApp.h"
#include "app/Settings.h"
#include "res/resource.h"

IMPLEMENT_DYNAMIC(HelpDSSDlg, CDialogEx)

BEGIN_MESSAGE_MAP(HelpDSSDlg, CDialogEx)
    ON_BN_CLICKED(IDC_HELP_PAGE, OnBnClickedHelp)
    ON_BN_CLICKED(IDC_CONTACT_US, OnBnClickedContactUs)
END_MESSAGE_MAP()

HelpDSSDlg::HelpDSSDlg() : CDialogEx(IDD_HELP_DSS, nullptr) {}

void HelpDSSDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    // The label has to be attached before its text can be set. The direction of the exchange is
    // not looked at, so the text is written on every exchange.
    DDX_Control(pDX, IDC_VERSION_TEXT, m_staticVersion);
    m_staticVersion.SetWindowText(theApp.GetVersion());
}

// A page the shell cannot open is no reason to tell the user anything here.
void HelpDSSDlg::OnBnClickedHelp() {
    ::ShellExecuteW(nullptr, L"open", kHelpPageUrl, nullptr, nullptr, SW_SHOW);
}

void HelpDSSDlg::OnBnClickedContactUs() {
    ::ShellExecuteW(nullptr, L"open", kContactPageUrl, nullptr, nullptr, SW_SHOW);
}
