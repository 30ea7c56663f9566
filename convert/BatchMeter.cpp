/*
 * Start enters a recording in m_shares at 0, Report raises its share and End turns it into one
 * more in m_done; PercentNow sums both, and m_position keeps the highest percentage given out.
 */
#include "convert/BatchMeter.h"

#include <algorithm>

#include "convert/ExportShare.h"

int BatchMeter::PercentNow() const {
    if (m_recordings == 0) return 100;
    double recordingsDone = static_cast<double>(m_done);
    // With 4 recordings, 1 done and two under way at 0.5 and 0.25, the sum is 1.75 and the result
    // 43.
    for (const auto& [index, share] : m_shares) recordingsDone += share;
    // As the dialog computes a file's start: the share first, then percent,
    // truncated.
    const int percent = static_cast<int>(recordingsDone / static_cast<double>(m_recordings) * 100);
    return std::clamp(percent, 0, 100);
}

int BatchMeter::Start(size_t index) {
    m_latest = index;
    m_shares.emplace(index, 0.0);
    m_position = std::max(m_position, PercentNow());
    return m_position;
}

bool BatchMeter::Followed(size_t index) const { return m_followed.count(index) != 0; }

std::optional<int> BatchMeter::Report(size_t index, const ExportProgress& progress, ULONGLONG nowMs) {
    const std::optional<double> share = ExportShare(progress);
    const auto found = m_shares.find(index);
    if (found == m_shares.end() || !share) return std::nullopt;
    m_followed.insert(index);
    found->second = std::max(found->second, *share);
    const int position = PercentNow();
    if (position <= m_position) return std::nullopt;
    // The share is already raised, so a later Report or End still shows the progress held back
    // here.
    if (m_lastMoveMs && nowMs - *m_lastMoveMs < kMinBarMoveIntervalMs) return std::nullopt;
    m_lastMoveMs = nowMs;
    m_position = position;
    return m_position;
}

int BatchMeter::End(size_t index) {
    // A second End for the same index erases nothing, so it is not counted twice.
    if (m_shares.erase(index)) ++m_done;
    m_position = std::max(m_position, PercentNow());
    return m_position;
}
