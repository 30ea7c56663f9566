#include "convert/BatchMeter.h"

#include <algorithm>

#include "convert/ExportShare.h"

int BatchMeter::PercentAfter(double recordingsDone) const {
    if (m_recordings == 0) return 100;
    // As the dialog computes a file's start: the share first, then percent,
    // truncated.
    const int percent = static_cast<int>(recordingsDone / static_cast<double>(m_recordings) * 100);
    return std::clamp(percent, 0, 100);
}

int BatchMeter::Start(size_t index) {
    m_index = index;
    m_inRecording = true;
    m_followed = false;
    m_position = std::max(m_position, PercentAfter(static_cast<double>(index)));
    return m_position;
}

std::optional<int> BatchMeter::Report(const ExportProgress& progress, ULONGLONG nowMs) {
    const std::optional<double> share = ExportShare(progress);
    if (!m_inRecording || !share) return std::nullopt;
    m_followed = true;
    const int position = PercentAfter(static_cast<double>(m_index) + *share);
    if (position <= m_position) return std::nullopt;
    if (m_lastMoveMs && nowMs - *m_lastMoveMs < kMinBarMoveIntervalMs) return std::nullopt;
    m_lastMoveMs = nowMs;
    m_position = position;
    return m_position;
}

int BatchMeter::End() {
    m_inRecording = false;
    m_position = std::max(m_position, PercentAfter(static_cast<double>(m_index + 1)));
    return m_position;
}
