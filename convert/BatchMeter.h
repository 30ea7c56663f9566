#pragma once
// Where a batch's bar stands, from the recordings done and the SDK's reports
// on those under way: (recordings done + the shares of those under way) /
// recordings, in whole percent. The bar never goes back, whatever the SDK
// reports, and is moved at most once per kMinBarMoveIntervalMs.
#include <windows.h>

#include <cstddef>
#include <map>
#include <set>
#include <optional>

#include "convert/SdkChannel.h"

// About 20 moves a second: more than the eye follows, and each one is a
// repaint.
constexpr ULONGLONG kMinBarMoveIntervalMs = 50;

class BatchMeter {
public:
    explicit BatchMeter(size_t recordings) : m_recordings(recordings) {}

    // Recording index (from 0) is taken up: the bar stands at least at the
    // share of those done. A recording taken up again keeps the share it
    // had.
    int Start(size_t index);
    // A report on recording index's export, at nowMs: the bar's new position
    // when the report moves it on and the last move is long enough ago.
    // Reports on a recording not under way, and those without a total, move
    // nothing.
    std::optional<int> Report(size_t index, const ExportProgress& progress, ULONGLONG nowMs);
    // Recording index has ended, however: the bar stands at least at the
    // share of those done now.
    int End(size_t index);
    // Recording index has had a report the bar can follow.
    bool Followed(size_t index) const;
    // Those under way now.
    size_t UnderWay() const { return m_shares.size(); }
    size_t Done() const { return m_done; }

    // The same for the recording taken up last, where one runs at a time.
    std::optional<int> Report(const ExportProgress& progress, ULONGLONG nowMs) {
        return Report(m_latest, progress, nowMs);
    }
    int End() { return End(m_latest); }
    bool Followed() const { return Followed(m_latest); }

private:
    int PercentNow() const;

    size_t m_recordings;
    size_t m_done = 0;
    size_t m_latest = 0;
    // The share of each recording under way.
    std::map<size_t, double> m_shares;
    std::set<size_t> m_followed;
    int m_position = 0;
    std::optional<ULONGLONG> m_lastMoveMs;
};
