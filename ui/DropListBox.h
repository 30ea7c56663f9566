#pragma once
// The source list of the main window: a list view that files are dropped on.
#include "dlgkit/Controls.h"

class CQuilletDlg;

class CDropListBox : public CListCtrl {
    DECLARE_DYNAMIC(CDropListBox)
public:
    // The dialog whose source list this is; not owned.
    CQuilletDlg* m_pOwner = nullptr;
};
