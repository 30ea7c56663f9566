// Recordings that later starts of Quillet hand to this window (Explorer
// starts one per selected recording): gathered while they keep coming, then
// converted as a batch started by the window itself.
#include <algorithm>
#include <iterator>
#include <utility>

#include "ui/HandOver.h"
#include "ui/QuilletDlg.h"

BOOL CQuilletDlg::OnCopyData(CWnd*, const COPYDATASTRUCT* pData) {
    if (!m_bTakesHandOvers) return FALSE;
    // Whatever else the message holds, it can only offer a path.
    if (pData) {
        if (const std::optional<std::wstring> path = ReadHandOver(*pData)) AcceptArrival(*path);
    }
    return TRUE;
}

void CQuilletDlg::AcceptArrival(const std::wstring& path) {
    // Refused as a drop refuses what is not a recording: without a word.
    if (!IsHandedOverRecording(path)) return;
    if (std::find(m_arrivals.begin(), m_arrivals.end(), path) == m_arrivals.end()) m_arrivals.push_back(path);
    // Each arrival starts the quiet period anew.
    SetTimer(kArrivalTimerId, kArrivalQuietPeriod);
}

void CQuilletDlg::OnArrivalTimer() {
    // Not before the window shows: start-up may still be showing a notice.
    if (!IsWindowVisible()) return;
    KillTimer(kArrivalTimerId);
    // The batch's end brings the timer back.
    if (m_bBatchRunning || m_arrivals.empty()) return;
    StartArrivalBatch();
}

void CQuilletDlg::StartArrivalBatch() {
    const size_t count = std::min<size_t>(m_arrivals.size(), kMaxFilesPerDrop);
    const std::vector<std::wstring> batch(m_arrivals.begin(), m_arrivals.begin() + static_cast<std::ptrdiff_t>(count));
    m_arrivals.erase(m_arrivals.begin(), m_arrivals.begin() + static_cast<std::ptrdiff_t>(count));
    ReplaceSourceFiles(batch);
    StartBatch(std::exchange(m_bArrivalsContinue, false));
    // A batch that could not start (a recording that cannot be written to
    // was named) leaves the rest to follow.
    if (!m_bBatchRunning && !m_arrivals.empty()) {
        m_bArrivalsContinue = false;
        SetTimer(kArrivalTimerId, kArrivalQuietPeriod);
    }
}
