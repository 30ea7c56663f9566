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
    m_underWay = true;
    m_number = std::to_wstring(number) + L"/" + std::to_wstring(count);
    m_recording = FullPath(recording);
    m_percent = 0;
    Write(L"started", 0);
}

void ProgressLines::Reported(const ExportProgress& progress) {
    if (!m_underWay) return;
    m_percent = std::max(m_percent, ReportedPercent(progress));
    if (m_percent > m_shownPercent && m_now() - m_lastLineAt >= kProgressLineIntervalMs)
        Write(L"converting", m_percent);
}

void ProgressLines::Ended(ConversionOutcome outcome) {
    if (!m_underWay) return;
    switch (outcome) {
    case ConversionOutcome::Converted:
        Write(L"converted", 100);
        break;
    case ConversionOutcome::AlreadyThere:
        Write(L"skipped", 100);
        break;
    case ConversionOutcome::Stopped:
        Write(L"stopped", m_percent);
        break;
    case ConversionOutcome::NotARecording:
    case ConversionOutcome::Failed:
    case ConversionOutcome::SdkMissing:
        Write(L"failed", m_percent);
        break;
    }
    m_underWay = false;
}

void ProgressLines::Write(const wchar_t* event, int percent) {
    m_writeLine(L"progress " + m_number + L" " + event + L" " + std::to_wstring(percent) + L"% " + m_recording);
    m_shownPercent = percent;
    m_lastLineAt = m_now();
}
