// The file lists of the main window: admitting recordings and showing them.
#include "ui/QuilletDlg.h"

void CQuilletDlg::UpdateStartButton() { m_startButton.EnableWindow(!m_sourceFiles.empty()); }

void CQuilletDlg::OnBnClickedOpen() {}

void CQuilletDlg::OnBnClickedClear() {}
