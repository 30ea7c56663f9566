#pragma once
// A quiet run's progress for a script that watches it (-progress): one line
// when a recording starts, one when it ends, and between the two at most one
// a second, each time the SDK's reports have moved the recording on by a
// whole percent. Every line has the same five fields, the last the rest of
// the line:
//
//   progress <n>/<count> <event> <percent>% <the recording's full path>
//
// event: started, converting, then one of converted, skipped, failed,
// stopped. The percent never goes back within a recording.
#include <windows.h>

#include <functional>
#include <string>

#include "convert/ConvertFile.h"
#include "convert/SdkChannel.h"

// Between two lines about the same recording's progress.
constexpr ULONGLONG kProgressLineIntervalMs = 1000;

// The whole percent of one export that a report shows, from its share: 100
// only when the SDK says all of it is done, rounded otherwise; -1 when the
// report tells nothing.
int ReportedPercent(const ExportProgress& progress);

class ProgressLines {
public:
    using LineWriter = std::function<void(const std::wstring& line)>;
    using Clock = std::function<ULONGLONG()>;

    explicit ProgressLines(LineWriter writeLine, Clock now = ::GetTickCount64)
        : m_writeLine(std::move(writeLine)), m_now(std::move(now)) {}

    // The number-th recording of count (from 1) starts.
    void Started(size_t number, size_t count, const std::wstring& recording);
    // One of the SDK's reports; reports while no recording is under way are
    // ignored.
    void Reported(const ExportProgress& progress);
    void Ended(ConversionOutcome outcome);

private:
    void Write(const wchar_t* event, int percent);

    LineWriter m_writeLine;
    Clock m_now;
    bool m_underWay = false;
    std::wstring m_number;  // "<n>/<count>"
    std::wstring m_recording;
    int m_percent = 0;       // the most the reports have shown
    int m_shownPercent = 0;  // in the last line
    ULONGLONG m_lastLineAt = 0;
};
