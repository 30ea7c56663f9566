#pragma once
// Where a batch's bar stands, from the recordings done and the SDK's reports
// on the one under way: (recordings done + share of this one) / recordings,
// in whole percent. The bar never goes back, whatever the SDK reports, and
// is moved at most once per kMinBarMoveIntervalMs.
#include <windows.h>

#include <cstddef>
#include <optional>

#include "convert/SdkChannel.h"

// About 20 moves a second: more than the eye follows, and each one is a
// repaint.
constexpr ULONGLONG kMinBarMoveIntervalMs = 50;

class BatchMeter {
public:
    explicit BatchMeter(size_t recordings) : m_recordings(recordings) {}

    // Recording index (from 0) starts: the bar stands at the share of those
    // before it.
    int Start(size_t index);
    // A report from the export under way, at nowMs: the bar's new position
    // when the report moves it on and the last move is long enough ago.
    // Reports outside a recording, and those without a total, move nothing.
    std::optional<int> Report(const ExportProgress& progress, ULONGLONG nowMs);
    // The recording under way has ended, however: the bar stands at its end.
    int End();
    // The recording under way has had a report the bar can follow.
    bool Followed() const { return m_followed; }

private:
    int PercentAfter(double recordingsDone) const;

    size_t m_recordings;
    size_t m_index = 0;
    bool m_inRecording = false;
    bool m_followed = false;
    int m_position = 0;
    std::optional<ULONGLONG> m_lastMoveMs;
};
