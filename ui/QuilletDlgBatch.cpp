// The batch conversion of the main window.
#include "ui/QuilletDlg.h"

void CQuilletDlg::OnStartConversion() {}

void CQuilletDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kProgressTimerId) return;
}
