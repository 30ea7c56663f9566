#pragma once
// The source list of the main window: a list view that files are dropped on.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "dlgkit/Controls.h"

class CQuilletDlg;

constexpr UINT kMaxFilesPerDrop = 75;
// What a screen reader reads with the list, besides its name.
constexpr const wchar_t* kDropListDescription =
    L"Drop recordings or folders here, or paste them with Ctrl+V or Shift+Insert";

class CDropListBox : public CListCtrl {
    DECLARE_DYNAMIC(CDropListBox)
public:
    // The dialog whose source list this is; not owned.
    CQuilletDlg* m_pOwner = nullptr;

    // Name i of a drop, whatever its length.
    static std::wstring DroppedName(HDROP hDrop, UINT index);

protected:
    int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    void OnDropFiles(HDROP hDropInfo);
    // A screen reader's question: answered with the list's own object.
    LRESULT OnGetObject(DWORD dwFlags, LONG lObjectId);

    DECLARE_MESSAGE_MAP()

private:
    void AdmitDrop(HDROP hDrop);
};
