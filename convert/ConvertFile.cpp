#include "convert/ConvertFile.h"

#include <windows.h>

#include "convert/ExportRecord.h"
#include "convert/PartialExport.h"
#include "convert/SdkHelper.h"
#include "convert/SdkResultMessage.h"
#include "sdkevents/FileProgressNotification.h"

namespace {

constexpr ULONG kExportMode = 1;
// The SDK's answers when something else already stands at the target path,
// and when it cannot write there.
constexpr HRESULT kTargetExists = static_cast<HRESULT>(0x80040307);
constexpr HRESULT kWriteFailed = static_cast<HRESULT>(0x80040309);
constexpr wchar_t kCannotOpen[] = L"The audio SDK could not open the recording.";

// The SDK takes paths of at most 260 characters; cutting one short would
// name another file, so the recording is refused and the user told why. The
// SDK writes the WAV file under a longer name first, which must fit too.
bool RefusePathTooLong(const SourceFile& source, const OutputFile& output, ConversionReport& report) {
    std::wstring why;
    if (IsPathTooLongForSdk(source.m_strPath))
        why = L"its path is longer than 260 characters";
    else if (IsOutputPathTooLongForSdk(output.m_strPath))
        why = L"the path of its WAV file would be longer than " + std::to_wstring(kLongestOutputPathForSdk) +
              L" characters";
    else
        return false;
    report.Warn(source, L"The recording \"" + source.m_strName + L"\" was not converted because " + why + L":\n\n" +
                            source.m_strPath + L"\n\nWAV file:\n" + output.m_strPath);
    return true;
}

// What the user hears when the helper, not the SDK, ended the export.
std::wstring HelperEndText(HelperEnd end, const SourceFile& source, const SdkHelper& helper) {
    const std::wstring recording = L"the recording \"" + source.m_strName + L"\"";
    const std::wstring noWav = L" No WAV file was written for it.";
    switch (end) {
    case HelperEnd::NotStarted:
        return L"Quillet could not start its helper process for the audio SDK, so " + recording +
               L" was not converted.";
    case HelperEnd::Stalled:
        return L"The audio SDK made no headway on " + recording + L" for " +
               std::to_wstring(helper.StallLimitSeconds()) + L" seconds and was ended." + noWav;
    case HelperEnd::Garbled:
        return L"The audio SDK's helper process sent Quillet something it could not read while converting " +
               recording + L", and was ended." + noWav;
    default:
        return L"The audio SDK stopped while converting " + recording + L". The recording may be damaged." + noWav;
    }
}

// Has the helper export the recording into the partial file. The record
// names the recording for as long as the helper may hold it, and goes before
// anything is told: a run that waits for the user is not one the SDK
// stopped.
HelperExport ExportThroughHelper(SdkHelper& helper, const SourceFile& source, const PartialExport& partial,
                                 const ExportCall& call) {
    ExportRecord record(source.m_strPath);
    return helper.Export({source.m_strPath, partial.Path(), kExportMode}, call);
}

// True when the export's file became the output. When something took the
// output path meanwhile, that file stays and the user hears what the SDK
// itself says of a taken target.
bool PublishExport(PartialExport& partial, const ExportAttempt& attempt, const SourceFile& source,
                   ConversionReport& report) {
    if (!attempt.made || FAILED(attempt.result)) {
        // A name the SDK found taken is not this run's file.
        if (attempt.result != kTargetExists) partial.Discard();
        return false;
    }
    switch (partial.Publish()) {
    case PartialExport::Outcome::Published:
        return true;
    case PartialExport::Outcome::OutputTaken:
        report.Warn(source, SdkResultMessage(kTargetExists));
        return false;
    case PartialExport::Outcome::Failed:
        report.Warn(source, SdkResultMessage(kWriteFailed));
        return false;
    case PartialExport::Outcome::NothingWritten:
        break;
    }
    return false;
}

ConversionOutcome ConvertInHelper(SdkHelper& helper, const SourceFile& source, const OutputFile& output,
                                  ConversionReport& report, const ExportCall& call, bool& sdkFailed) {
    RemoveLeftoverPartialExports(output.m_strPath);
    PartialExport partial(output.m_strPath, ThisRunsExportId());
    const HelperExport exported = ExportThroughHelper(helper, source, partial, call);
    if (exported.end != HelperEnd::Answered) {
        // A helper that ended costs this recording only; it is gone, and
        // nothing it wrote is open any more.
        partial.Discard();
        if (exported.end == HelperEnd::StopIgnored) return ConversionOutcome::Stopped;
        report.Warn(source, HelperEndText(exported.end, source, helper));
        // A hang has had its stall limit already.
        sdkFailed = exported.end != HelperEnd::Stalled;
        return ConversionOutcome::Failed;
    }
    const ExportAttempt& attempt = exported.attempt;
    if (!attempt.connected) {
        report.OfferCodecDownload(source);
        return ConversionOutcome::SdkMissing;
    }
    if (!attempt.opened) report.Note(source, kCannotOpen);
    // An export that stopped because the run was told to stop is no fault
    // of the recording.
    const bool stopped = attempt.made && attempt.result == kCancelOperationResult && call.IsStopRequested();
    if (attempt.made && FAILED(attempt.result) && !stopped) report.Warn(source, SdkResultMessage(attempt.result));
    sdkFailed = !stopped && (!attempt.opened || (attempt.made && FAILED(attempt.result)));
    // Held from here on, so that no other run's clean-up takes it before it
    // is published.
    if (attempt.made && SUCCEEDED(attempt.result)) partial.Pin();
    if (PublishExport(partial, attempt, source, report)) return ConversionOutcome::Converted;
    return stopped ? ConversionOutcome::Stopped : ConversionOutcome::Failed;
}

std::wstring ExistingOutputNote(const OutputFile& output) {
    return L"Skipped: \"" + output.m_strPath + L"\" already exists and is never overwritten.";
}

}  // namespace

bool IsConvertibleName(const std::wstring& path) {
    if (path.size() < 4) return false;
    const std::wstring ending = path.substr(path.size() - 4);
    for (const wchar_t* accepted : {L".dss", L".DSS", L".DS2", L".ds2"})
        if (ending == accepted) return true;
    return false;
}

bool SomethingExistsAt(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

ConversionOutcome ConvertRecording(const SourceFile& source, OutputFile& output, ConversionReport& report,
                                   SdkHelper& helper, const ExportCall& call, bool* sdkFailed) {
    bool failedInSdk = false;
    ConversionOutcome outcome;
    if (!IsConvertibleName(source.m_strPath)) {
        outcome = ConversionOutcome::NotARecording;
    } else if (SomethingExistsAt(output.m_strPath)) {
        report.Note(source, ExistingOutputNote(output));
        outcome = ConversionOutcome::AlreadyThere;
    } else if (RefusePathTooLong(source, output, report)) {
        outcome = ConversionOutcome::Failed;
    } else {
        outcome = ConvertInHelper(helper, source, output, report, call, failedInSdk);
        if (sdkFailed) *sdkFailed = failedInSdk && outcome == ConversionOutcome::Failed;
        if (outcome == ConversionOutcome::SdkMissing) return outcome;  // the output record keeps its size
    }
    output.m_sizeMB = ToMegabytes(QueryFileSize(output.m_strPath));
    return outcome;
}

bool ConvertFile(const SourceFile& source, OutputFile& output, SdkHelper& helper) {
    return ConvertRecording(source, output, BoxReport(), helper) == ConversionOutcome::Converted;
}

bool ConvertFile(const SourceFile& source, OutputFile& output) {
    SdkHelper helper;
    return ConvertFile(source, output, helper);
}

ConversionOutcome ConvertRecording(const SourceFile& source, OutputFile& output, ConversionReport& report,
                                   SdkHelper& helper) {
    return ConvertRecording(source, output, report, helper, ExportCall{});
}
