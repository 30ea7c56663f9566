// The batch conversion of the main window.
#include <io.h>

#include <iterator>
#include <system_error>
#include <thread>

#include "comkit/Apartment.h"
#include "convert/ConvertFile.h"
#include "dlgkit/MessageBox.h"
#include "res/resource.h"
#include "ui/QuilletDlg.h"

LONG CreepTarget(size_t index, size_t total) {
    const double share = static_cast<double>(index + 1) / static_cast<double>(total);
    const LONG target = static_cast<LONG>(share * 100) - 5;
    return target < 0 ? 95 : target;
}

void ConvertBatch(const SourceFileList* sources, OutputFileList* outputs, void* dialog) {
    // The SDK runs in the helper; COM here serves the codec prompt's Yes,
    // which opens a web page through the shell.
    const comkit::ComApartment apartment;
    auto* owner = static_cast<CQuilletDlg*>(dialog);
    const size_t total = sources->size();
    size_t index = 0;
    for (const auto& source : *sources) {
        const std::wstring name = source->m_strName;
        owner->m_nProgressTarget = CreepTarget(index, total);
        owner->ReportProgress(name, total, index);
        auto output = std::make_unique<OutputFile>(source->m_strPath + L".wav");
        ConvertFile(*source, *output, owner->m_sdkHelper);
        outputs->push_back(std::move(output));
        ++index;
    }
    owner->FinishBatch();
    ::Beep(920, 30);
}

void CQuilletDlg::StartSdkHelper(DWORD stallLimitSeconds) {
    if (m_bBatchRunning) return;
    m_sdkHelper.SetStallLimitSeconds(stallLimitSeconds);
    m_sdkHelper.Start();
}

void CQuilletDlg::ReportProgress(const std::wstring& fileName, uint64_t total, uint64_t done) {
    // On the user-interface thread the progress dialog cannot go while it is
    // being updated; a dialog the user closed is simply skipped.
    const BatchProgress progress{fileName, total, done};
    SendMessage(kBatchProgressMessage, 0, reinterpret_cast<LPARAM>(&progress));
}

void CQuilletDlg::FinishBatch() { SendMessage(kBatchFinishedMessage); }

void CQuilletDlg::OnBatchProgress(const BatchProgress& progress) {
    if (m_pProgressDlg) m_pProgressDlg->UpdateProgress(progress.fileName, progress.total, progress.done);
}

void CQuilletDlg::OnBatchFinished() {
    // A timer belongs to its window's thread: only this thread can stop it.
    KillTimer(kProgressTimerId);
    OnBatchProgress(BatchProgress{L"", 1, 1});
    InsertRows(m_outputList, std::next(m_outputFiles.begin(), static_cast<std::ptrdiff_t>(m_nListedOutputs)),
               m_outputFiles.end());
    m_bBatchRunning = false;
    EnableListButtons(TRUE);
    // Recordings handed over meanwhile follow at once, in the same list.
    m_bArrivalsContinue = !m_arrivals.empty();
    if (m_bArrivalsContinue) SetTimer(kArrivalTimerId, kArrivalQuietPeriod);
}

bool CQuilletDlg::AllSourcesWritable() const {
    for (const auto& source : m_sourceFiles)
        if (::_waccess(source->m_strPath.c_str(), 2) != 0) return false;
    return true;
}

void CQuilletDlg::EnableListButtons(BOOL bEnable) {
    m_openButton.EnableWindow(bEnable);
    if (HWND clear = GetDlgItem(IDC_CLEAR)) ::EnableWindow(clear, bEnable);
    UpdateStartButton();
}

void CQuilletDlg::OnStartConversion() {
    m_bArrivalsContinue = false;
    StartBatch(false);
}

void CQuilletDlg::StartBatch(bool addToOutputs) {
    if (m_bBatchRunning) return;
    if (!AllSourcesWritable()) {
        AfxMessageBox(kReadOnlyWarning, MB_ICONWARNING);
        return;
    }
    if (!addToOutputs) ClearOutputFiles();
    m_nListedOutputs = m_outputFiles.size();

    // One progress dialog for batches that follow each other: the finished
    // one makes way.
    if (addToOutputs && m_pProgressDlg) m_pProgressDlg->Close();
    m_pProgressDlg = new ProgressDialog(this);
    m_pProgressDlg->Create();
    m_pProgressDlg->ShowWindow(SW_SHOW);

    m_nProgressTarget = 0;
    m_bBatchRunning = true;
    EnableListButtons(FALSE);
    SetTimer(kProgressTimerId, kProgressTimerPeriod);
    try {
        std::thread(ConvertBatch, &m_sourceFiles, &m_outputFiles, static_cast<void*>(this)).detach();
    } catch (const std::system_error&) {
        AfxMessageBox(L"The conversion could not be started.", MB_OK);
        OnBatchFinished();
    }
}

void CQuilletDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kArrivalTimerId) {
        OnArrivalTimer();
        return;
    }
    if (nIDEvent != kProgressTimerId) return;
    if (m_bBatchRunning && m_pProgressDlg) {
        const LONG target = m_nProgressTarget;
        const int position = m_pProgressDlg->m_progressCtrl.GetPos();
        if (position <= target) {
            m_pProgressDlg->m_progressCtrl.SetPos(position + 1);
            m_pProgressDlg->UpdateData(FALSE);
        }
    }
    PumpMessages();
}

void CQuilletDlg::PumpMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Leave the quit request for the loop that owns it.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        // Every bound window's keys, so that Esc still reaches the progress
        // dialog while this loop runs.
        if (WalkPreTranslateTree(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void CQuilletDlg::OnCancel() {
    if (m_bBatchRunning || !m_arrivals.empty()) {
        AfxMessageBox(kBatchRunningMessage, MB_OK);
        return;
    }
    // Later starts find another window, or become one.
    m_bTakesHandOvers = false;
    CDialogEx::OnCancel();
}
