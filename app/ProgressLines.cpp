/*
 * Turns the events of recordings under way into text lines, through the writer and clock given at
 * construction. Started opens an entry under the recording's number, Reported raises its percent
 * and writes once both percent and time allow, and Ended writes the closing line and drops the
 * entry. Nothing here locks, so calls must not overlap.
 */
#include "app/ProgressLines.h"

#include <algorithm>

#include "convert/ConversionReport.h"
#include "convert/ExportShare.h"

int ReportedPercent(const ExportProgress& progress) {
    const std::optional<double> share = ExportShare(progress);
    if (!share) return -1;
    // Told by the figures themselves: near 2^64 a double rounds a share just
    // short of the whole up to 1.
    if (progress.transferred >= progress.total) return 100;
    // Rounded, since a share such as 29/100 is a hair below 0.29 as a double;
    // a recording is never shown whole before the SDK says so.
    return std::min(99, static_cast<int>(*share * 100.0 + 0.5));
}

void ProgressLines::Started(size_t number, size_t count, const std::wstring& recording) {
    m_latest = number;
    Recording& started = m_underWay[number];
    started = Recording{};
    started.number = std::to_wstring(number) + L"/" + std::to_wstring(count);
    started.path = FullPath(recording);
    Write(started, L"started", 0);
}

void ProgressLines::Reported(size_t number, const ExportProgress& progress) {
    const auto found = m_underWay.find(number);
    if (found == m_underWay.end()) return;
    Recording& recording = found->second;
    // A report that tells nothing gives -1 and loses to the percent held: 40, then -1, then 35
    // leaves 40.
    recording.percent = std::max(recording.percent, ReportedPercent(progress));
    // No timer runs: a rise from 12 to 15 after 400 ms is only stored, and shows with a later
    // report or the closing line.
    if (recording.percent > recording.shownPercent && m_now() - recording.lastLineAt >= kProgressLineIntervalMs)
        Write(recording, L"converting", recording.percent);
}

void ProgressLines::Ended(size_t number, ConversionOutcome outcome) {
    const auto found = m_underWay.find(number);
    if (found == m_underWay.end()) return;
    Recording& recording = found->second;
    switch (outcome) {
    case ConversionOutcome::Converted:
        Write(recording, L"converted", 100);
        break;
    case ConversionOutcome::AlreadyThere:
        Write(recording, L"skipped", 100);
        break;
    case ConversionOutcome::Stopped:
        Write(recording, L"stopped", recording.percent);
        break;
    case ConversionOutcome::NotARecording:
    case ConversionOutcome::Failed:
    case ConversionOutcome::SdkMissing:
        Write(recording, L"failed", recording.percent);
        break;
    }
    // This leaves the reference above dangling, so it comes last; later reports on this number
    // find no entry.
    m_underWay.erase(found);
}

void ProgressLines::Write(Recording& recording, const wchar_t* event, int percent) {
    m_writeLine(L"progress " + recording.number + L" " + event + L" " + std::to_wstring(percent) + L"% " +
                recording.path);
    // The started line passes through here too, so the first converting line waits a full interval
    // after it.
    recording.shownPercent = percent;
    recording.lastLineAt = m_now();
}
