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
// stopped. The percent never goes back within a recording. Where several
// recordings convert at once their lines interleave, each told apart by its
// number.
#include <windows.h>

#include <functional>
#include <map>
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
    // One of the SDK's reports on the number-th recording; reports on one
    // that is not under way are ignored.
    void Reported(size_t number, const ExportProgress& progress);
    void Ended(size_t number, ConversionOutcome outcome);

    // The same for the recording started last, where one runs at a time.
    void Reported(const ExportProgress& progress) { Reported(m_latest, progress); }
    void Ended(ConversionOutcome outcome) { Ended(m_latest, outcome); }

private:
    struct Recording {
        std::wstring number;  // "<n>/<count>"
        std::wstring path;
        int percent = 0;       // the most the reports have shown
        int shownPercent = 0;  // in the last line
        ULONGLONG lastLineAt = 0;
    };
    void Write(Recording& recording, const wchar_t* event, int percent);

    LineWriter m_writeLine;
    Clock m_now;
    size_t m_latest = 0;
    std::map<size_t, Recording> m_underWay;
};
