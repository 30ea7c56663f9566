// The file lists of the main window: admitting recordings and showing them.
#include <cstdio>

#include "convert/ConvertFile.h"
#include "dlgkit/FileDialog.h"
#include "dlgkit/MessageBox.h"
#include "res/resource.h"
#include "ui/QuilletDlg.h"

namespace {
// Labels and patterns alternate between single bars, and the doubled bar ends the list.
constexpr const wchar_t* kOpenFilter = L"DS2/DSS Files (*.ds2;*.dss)|*.ds2;*.dss||";

// Rounds to two decimals, so 1.256 becomes "1.26" and 0.004 becomes "0.00".
std::wstring FormatMegabytes(double sizeMB) {
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"%.2f", sizeMB);
    return text;
}
}  // namespace

void CQuilletDlg::InsertRow(CListCtrl& list, const BaseFile& record) {
    // The view sorts by name; the index it returns is where the row went.
    const int row = list.InsertItem(0, record.m_strName);
    // A negative index means the insertion failed, and there is no row to give a size.
    if (row >= 0) list.SetItemText(row, 1, FormatMegabytes(record.m_sizeMB));
}

bool CQuilletDlg::IsSourceListed(const std::wstring& path) const {
    for (const auto& source : m_sourceFiles)
        if (source->m_strPath == path) return true;
    return false;
}

// Changes only the records: the caller must run RefreshSourceList afterwards, as
// ReplaceSourceFiles does, to show the rows and update the start button. Duplicates and unsuitable
// names are dropped silently.
void CQuilletDlg::AppendSourceFile(const std::wstring& path) {
    if (IsSourceListed(path) || !IsConvertibleName(path)) return;
    m_sourceFiles.push_back(std::make_unique<SourceFile>(path));
}

void CQuilletDlg::AddSourceFile(const std::wstring& path) {
    if (IsSourceListed(path) || !IsConvertibleName(path)) return;
    m_sourceFiles.push_back(std::make_unique<SourceFile>(path));
    InsertRow(m_sourceList, *m_sourceFiles.back());
    UpdateStartButton();
}

// Must not run during a batch, because WindowBatch holds plain pointers to these records.
void CQuilletDlg::ClearSourceFiles() {
    m_sourceList.DeleteAllItems();
    while (!m_sourceFiles.empty()) m_sourceFiles.pop_front();
}

// Adds a row for every record without emptying the view, so the rows must have been cleared first
// or they would appear twice.
void CQuilletDlg::RefreshSourceList() {
    for (const auto& source : m_sourceFiles) InsertRow(m_sourceList, *source);
    UpdateStartButton();
}

void CQuilletDlg::ClearOutputFiles() {
    m_outputList.DeleteAllItems();
    while (!m_outputFiles.empty()) m_outputFiles.pop_front();
}

// Reads m_bBatchRunning, so set that flag before calling this, directly or through
// EnableListButtons.
void CQuilletDlg::UpdateStartButton() {
    m_startButton.EnableWindow(!m_sourceFiles.empty() && !m_bBatchRunning);
}

void CQuilletDlg::OnBnClickedOpen() {
    if (m_bBatchRunning) return;
    Invalidate(TRUE);
    try {
        CFileDialog dialog(TRUE, L"ds2", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kOpenFilter, nullptr);
        if (dialog.DoModal() != IDOK) return;
        // The main window stays usable while the dialog is up: a batch may
        // have started meanwhile.
        if (m_bBatchRunning) {
            AfxMessageBox(kBatchRunningMessage, MB_OK);
            return;
        }
        AddSourceFile(dialog.GetPathName());
    } catch (...) {
        AfxMessageBox(L"Error opening the file!", MB_OK);
    }
}

void CQuilletDlg::OnBnClickedClear() {
    if (m_bBatchRunning) return;
    ClearSourceFiles();
    // StartBatch sets m_nListedOutputs afresh from the list's size, so emptying it here leaves no
    // stale offset for the next batch.
    ClearOutputFiles();
    UpdateStartButton();
}
