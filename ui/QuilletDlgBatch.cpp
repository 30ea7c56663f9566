// The batch conversion of the main window.
#include <io.h>

#include <iterator>
#include <system_error>
#include <thread>

#include "comkit/Apartment.h"
#include "convert/BatchMeter.h"
#include "convert/ConvertFile.h"
#include "dlgkit/MessageBox.h"
#include "res/resource.h"
#include "ui/QuilletDlg.h"

namespace {

bool CountsAsFailure(ConversionOutcome outcome) {
    return outcome == ConversionOutcome::Failed || outcome == ConversionOutcome::SdkMissing;
}

}  // namespace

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
    BatchMeter meter(total);
    // The SDK's reports move the bar from the first one it can follow; the
    // creep is for an SDK that sends none.
    owner->m_sdkHelper.SetProgressListener([owner, &meter](const ExportProgress& progress) {
        const std::optional<int> position = meter.Report(progress, ::GetTickCount64());
        if (meter.Followed()) owner->m_nProgressTarget = kNoCreep;
        if (position) owner->ReportPosition(*position);
    });
    bool stopped = false;
    size_t index = 0;
    for (const auto& source : *sources) {
        stopped = owner->m_batchStop.IsRequested();
        if (stopped) {
            // The recording before ended whole: the bar shows its end.
            if (index > 0) owner->ReportPosition(meter.End());
            break;
        }
        const std::wstring name = source->m_strName;
        owner->m_nProgressTarget = CreepTarget(index, total);
        owner->ReportProgress(name, total, index, meter.Start(index));
        auto output = std::make_unique<OutputFile>(source->m_strPath + L".wav");
        const ConversionOutcome outcome = ConvertRecording(*source, *output, BoxReport(), owner->m_sdkHelper);
        // A stopped export wrote nothing and is no result of the batch.
        stopped = outcome == ConversionOutcome::Stopped;
        if (stopped) break;
        // The bar jumps to this one's end as the next starts (or the batch
        // completes): one message less per recording.
        meter.End();
        if (CountsAsFailure(outcome)) owner->ReportFailure();
        outputs->push_back(std::move(output));
        ++index;
    }
    owner->m_sdkHelper.SetProgressListener(nullptr);
    // An SDK told to cancel is not trusted with the next batch; that one
    // starts a helper of its own.
    if (stopped) owner->m_sdkHelper.Close();
    owner->FinishBatch(stopped);
    ::Beep(920, 30);
}

void CQuilletDlg::StartSdkHelper(DWORD stallLimitSeconds) {
    if (m_bBatchRunning) return;
    m_sdkHelper.SetStallLimitSeconds(stallLimitSeconds);
    m_sdkHelper.Start();
}

void CQuilletDlg::ReportProgress(const std::wstring& fileName, uint64_t total, uint64_t done, int position) {
    // On the user-interface thread the progress dialog cannot go while it is
    // being updated; a dialog the user closed is simply skipped.
    const BatchProgress progress{fileName, total, done, position};
    SendMessage(kBatchProgressMessage, 0, reinterpret_cast<LPARAM>(&progress));
}

void CQuilletDlg::ReportPosition(int percent) { SendMessage(kBatchPositionMessage, static_cast<WPARAM>(percent)); }

void CQuilletDlg::ReportFailure() { SendMessage(kBatchFailureMessage); }

void CQuilletDlg::FinishBatch(bool stopped) { SendMessage(kBatchFinishedMessage, stopped ? 1 : 0); }

void CQuilletDlg::OnBatchProgress(const BatchProgress& progress) {
    if (m_pProgressDlg) {
        m_pProgressDlg->UpdateProgress(progress.fileName, progress.total, progress.done);
        if (progress.done < progress.total) m_pProgressDlg->ShowRecording(progress.done + 1, progress.total);
    }
    // The dialog has set its bar already.
    MoveBarPosition(progress.position);
}

void CQuilletDlg::OnBatchPosition(int percent) {
    if (MoveBarPosition(percent) && m_pProgressDlg) m_pProgressDlg->ShowPosition(percent);
}

bool CQuilletDlg::MoveBarPosition(int percent) {
    if (percent <= m_nBarPosition) return false;
    m_nBarPosition = percent;
    m_taskbar.ShowPosition(percent);
    return true;
}

void CQuilletDlg::OnBatchFailure() { m_taskbar.ShowFailure(); }

void CQuilletDlg::OnBatchFinished(bool stopped) {
    // A timer belongs to its window's thread: only this thread can stop it.
    KillTimer(kProgressTimerId);
    if (!stopped) OnBatchProgress(BatchProgress{L"", 1, 1, 100});
    else if (m_pProgressDlg) m_pProgressDlg->ShowStopped();
    m_taskbar.EndBatch();
    InsertRows(m_outputList, std::next(m_outputFiles.begin(), static_cast<std::ptrdiff_t>(m_nListedOutputs)),
               m_outputFiles.end());
    m_bBatchRunning = false;
    EnableListButtons(TRUE);
    if (m_bCloseWhenBatchEnds) {
        CDialogEx::OnCancel();
        return;
    }
    // Recordings handed over meanwhile follow at once, in the same list;
    // a stop drops them with the batch.
    if (stopped) m_arrivals.clear();
    m_bArrivalsContinue = !m_arrivals.empty();
    if (m_bArrivalsContinue) SetTimer(kArrivalTimerId, kArrivalQuietPeriod);
}

void CQuilletDlg::StopBatch() {
    if (!m_bBatchRunning) return;
    m_batchStop.Request();
    m_arrivals.clear();
}

void CQuilletDlg::OnProgressDialogStop(ProgressDialog* pDialog) {
    // A dialog left from an earlier batch has nothing to stop.
    if (pDialog == m_pProgressDlg) StopBatch();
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
    m_nBarPosition = 0;
    m_batchStop.Clear();
    m_sdkHelper.SetStop(&m_batchStop);
    // Found with the first batch: a start-up without one pays nothing for it.
    if (!m_taskbar.IsAttached()) m_taskbar.Attach(m_hWnd);
    m_taskbar.BeginBatch();
    m_bBatchRunning = true;
    EnableListButtons(FALSE);
    SetTimer(kProgressTimerId, kProgressTimerPeriod);
    try {
        std::thread(ConvertBatch, &m_sourceFiles, &m_outputFiles, static_cast<void*>(this)).detach();
    } catch (const std::system_error&) {
        AfxMessageBox(L"The conversion could not be started.", MB_OK);
        OnBatchFinished(false);
    }
}

void CQuilletDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kArrivalTimerId) {
        OnArrivalTimer();
        return;
    }
    if (nIDEvent != kProgressTimerId) return;
    // The creep goes on for the taskbar button while the dialog is closed.
    if (m_bBatchRunning && m_nBarPosition <= m_nProgressTarget) {
        OnBatchPosition(m_nBarPosition + 1);
        if (m_pProgressDlg) m_pProgressDlg->UpdateData(FALSE);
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
    if (m_bBatchRunning && m_batchStop.IsRequested()) {
        // The stopped batch ends within moments; the window need not wait
        // for it in sight, nor take hand-overs meanwhile.
        m_bTakesHandOvers = false;
        m_bCloseWhenBatchEnds = true;
        ShowWindow(SW_HIDE);
        if (m_pProgressDlg) m_pProgressDlg->ShowWindow(SW_HIDE);
        return;
    }
    if (m_bBatchRunning || !m_arrivals.empty()) {
        AfxMessageBox(kBatchRunningMessage, MB_OK);
        return;
    }
    // Later starts find another window, or become one.
    m_bTakesHandOvers = false;
    CDialogEx::OnCancel();
}
