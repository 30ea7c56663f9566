// The batch conversion of the main window.
#include <io.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "comkit/Apartment.h"
#include "convert/BatchMeter.h"
#include "convert/ConvertFile.h"
#include "convert/ExportPool.h"
#include "dlgkit/MessageBox.h"
#include "res/resource.h"
#include "ui/QuilletDlg.h"

LONG CreepTarget(size_t index, size_t total) {
    const double share = static_cast<double>(index + 1) / static_cast<double>(total);
    const LONG target = static_cast<LONG>(share * 100) - 5;
    return target < 0 ? 95 : target;
}

namespace {

// A window's batch on the helper pool. The thread that runs the pool is the
// batch's worker: it alone reaches the window, through the dialog's
// synchronous messages, and shows the boxes, one at a time.
class WindowBatch : public ExportPoolClient {
public:
    WindowBatch(CQuilletDlg* owner, const SourceFileList& sources)
        : m_owner(owner),
          m_sources(SourcesOf(sources)),
          m_made(sources.size()),
          m_meter(sources.size()),
          m_several(std::min(owner->m_helpers.Size(), sources.size()) > 1) {}

    // Runs the batch and appends the output records in the sources' order;
    // true when it was stopped before its end.
    bool Run(OutputFileList& outputs) {
        const size_t takenUp = RunExportPool(m_owner->m_helpers, m_sources.size(), &m_owner->m_batchStop, *this);
        const bool stopped = m_stoppedExport || (m_owner->m_batchStop.IsRequested() && takenUp < m_sources.size());
        // The recording before ended whole: the bar shows its end.
        if (stopped && !m_stoppedExport && m_meter.Done() > 0) m_owner->ReportPosition(m_lastEnd);
        for (auto& output : m_made)
            if (output) outputs.push_back(std::move(output));
        return stopped;
    }

    std::wstring OutputPath(size_t index) const override { return m_sources[index]->m_strPath + L".wav"; }

    ConversionOutcome Convert(size_t index, SdkHelper& helper, ConversionReport& report, const ExportCall& call,
                              bool& sdkFailed) override {
        auto output = std::make_unique<OutputFile>(OutputPath(index));
        const ConversionOutcome outcome =
            ConvertRecording(*m_sources[index], *output, report, helper, call, &sdkFailed);
        m_made[index] = std::move(output);
        return outcome;
    }

    void Started(size_t index, bool) override {
        const int position = m_meter.Start(index);
        m_underWay.insert(index);
        const size_t total = m_sources.size();
        m_owner->m_nProgressTarget = CreepTarget(m_meter.Done() + m_meter.UnderWay() - 1, total);
        if (!m_several) {
            m_owner->ReportProgress(Name(index), total, index, position);
            return;
        }
        ReportCounts(position);
    }

    void Progressed(size_t index, const ExportProgress& progress) override {
        // The SDK's reports move the bar from the first one it can follow;
        // the creep is for an SDK that sends none.
        const std::optional<int> position = m_meter.Report(index, progress, ::GetTickCount64());
        if (m_meter.Followed(index)) m_owner->m_nProgressTarget = kNoCreep;
        if (position) m_owner->ReportPosition(*position);
    }

    bool Ended(size_t index, ConversionOutcome outcome, const HeldReport& told) override {
        told.TellTo(BoxReport());
        m_underWay.erase(index);
        // A stopped export wrote nothing and is no result of the batch.
        if (outcome == ConversionOutcome::Stopped) {
            m_made[index].reset();
            m_stoppedExport = true;
            return true;
        }
        // One at a time, the bar jumps to this one's end as the next starts
        // (or the batch completes): one message less per recording.
        m_lastEnd = m_meter.End(index);
        if (outcome == ConversionOutcome::Failed || outcome == ConversionOutcome::SdkMissing)
            m_owner->ReportFailure();
        if (m_several) ReportCounts(m_lastEnd);
        // Each further recording would ask for the same codecs.
        return !(m_several && outcome == ConversionOutcome::SdkMissing);
    }

private:
    static std::vector<const SourceFile*> SourcesOf(const SourceFileList& list) {
        std::vector<const SourceFile*> sources;
        for (const auto& source : list) sources.push_back(source.get());
        return sources;
    }
    std::wstring Name(size_t index) const { return m_sources[index]->m_strName; }

    // The label names the recording under way that was taken up first; it
    // stays when none is.
    void ReportCounts(int position) {
        const std::wstring name = m_underWay.empty() ? std::wstring() : Name(*m_underWay.begin());
        m_owner->ReportCounts(name, m_meter.Done(), m_underWay.size(), m_sources.size(), position);
    }

    CQuilletDlg* m_owner;
    std::vector<const SourceFile*> m_sources;
    std::vector<std::unique_ptr<OutputFile>> m_made;
    BatchMeter m_meter;
    bool m_several;
    std::set<size_t> m_underWay;
    bool m_stoppedExport = false;
    int m_lastEnd = 0;
};

}  // namespace

void ConvertBatch(const SourceFileList* sources, OutputFileList* outputs, void* dialog) {
    // The SDK runs in the helpers; COM here serves the codec prompt's Yes,
    // which opens a web page through the shell.
    const comkit::ComApartment apartment;
    auto* owner = static_cast<CQuilletDlg*>(dialog);
    const bool stopped = WindowBatch(owner, *sources).Run(*outputs);
    // An SDK told to cancel is not trusted with the next batch; that one
    // starts a helper of its own. The others end with their batch.
    if (stopped) owner->m_helpers.Close();
    owner->m_helpers.EndExtraHelpers();
    owner->FinishBatch(stopped);
    ::Beep(920, 30);
}

void CQuilletDlg::StartSdkHelper(DWORD stallLimitSeconds, size_t parallelConversions) {
    if (m_bBatchRunning) return;
    m_helpers.SetSize(parallelConversions);
    m_helpers.SetStallLimitSeconds(stallLimitSeconds);
    m_helpers.First().Start();
}

void CQuilletDlg::ReportProgress(const std::wstring& fileName, uint64_t total, uint64_t done, int position) {
    // On the user-interface thread the progress dialog cannot go while it is
    // being updated; a dialog the user closed is simply skipped.
    const BatchProgress progress{fileName, total, done, position};
    SendMessage(kBatchProgressMessage, 0, reinterpret_cast<LPARAM>(&progress));
}

void CQuilletDlg::ReportCounts(const std::wstring& fileName, size_t done, size_t underWay, size_t total,
                               int position) {
    const BatchProgress progress{fileName, total, done, position, underWay, true};
    SendMessage(kBatchProgressMessage, 0, reinterpret_cast<LPARAM>(&progress));
}

void CQuilletDlg::ReportPosition(int percent) { SendMessage(kBatchPositionMessage, static_cast<WPARAM>(percent)); }

void CQuilletDlg::ReportFailure() { SendMessage(kBatchFailureMessage); }

void CQuilletDlg::FinishBatch(bool stopped) { SendMessage(kBatchFinishedMessage, stopped ? 1 : 0); }

void CQuilletDlg::OnBatchProgress(const BatchProgress& progress) {
    if (progress.several) {
        if (m_pProgressDlg) {
            if (!progress.fileName.empty()) m_pProgressDlg->ShowConverting(progress.fileName);
            m_pProgressDlg->ShowCounts(static_cast<size_t>(progress.done), progress.underWay,
                                       static_cast<size_t>(progress.total));
        }
        OnBatchPosition(progress.position);
        return;
    }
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
