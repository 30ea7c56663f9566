#include "convert/ConvertFile.h"

#include <windows.h>

#include "convert/DeviceManagerClient.h"
#include "convert/ExportRecord.h"
#include "convert/PartialExport.h"
#include "convert/SdkResultMessage.h"
#include "convert/StopRequest.h"
#include "sdkevents/FileProgressNotification.h"

namespace {

constexpr ULONG kExportMode = 1;
// The SDK's answers when something else already stands at the target path,
// and when it cannot write there.
constexpr HRESULT kTargetExists = static_cast<HRESULT>(0x80040307);
constexpr HRESULT kWriteFailed = static_cast<HRESULT>(0x80040309);
constexpr wchar_t kCannotOpen[] = L"The audio SDK could not open the recording.";

bool SomethingExistsAt(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The SDK takes paths of at most 260 characters; cutting one short would
// name another file, so the recording is refused and the user told why. The
// SDK writes the WAV file under a longer name first, which must fit too.
bool RefusePathTooLong(const SourceFile& source, const OutputFile& output, ConversionReport& report) {
    std::wstring why;
    if (IsPathTooLongForSdk(source.m_strPath))
        why = L"its path is longer than 260 characters";
    else if (output.m_strPath.size() + kPartialExportSuffixLength >= kSdkPathCapacity)
        why = L"the path of its WAV file would be longer than " +
              std::to_wstring(kSdkPathCapacity - 1 - kPartialExportSuffixLength) + L" characters";
    else
        return false;
    report.Warn(source, L"The recording \"" + source.m_strName + L"\" was not converted because " + why + L":\n\n" +
                            source.m_strPath + L"\n\nWAV file:\n" + output.m_strPath);
    return true;
}

// Only a run told to stop from outside cancels; nothing in the window does.
int CancelWhenStopRequested(void*) { return IsStopRequested() ? 1 : 0; }
void IgnoreProgress(ULONGLONG, ULONGLONG, void*) {}

// The SDK's own reports are not shown.
void InstallSilentProgress(DeviceEntry* entry, const SourceFile& source) {
    if (!entry || !entry->m_pFileLink || !entry->m_pFileLink->m_pProgressObject) return;
    COLDMFileProgressNotification& progress = *entry->m_pFileLink->m_pProgressObject;
    progress.m_pfnProgress = IgnoreProgress;
    progress.m_pfnCancelQuery = CancelWhenStopRequested;
    progress.m_pUserData = const_cast<wchar_t*>(source.m_strName.c_str());
}

// What the SDK answered for the export of one recording.
struct ExportAttempt {
    bool made = false;
    HRESULT result = S_OK;
};

// Opens, exports and closes the recording on whatever device comes first.
// The hold keeps that entry as it is until the recording is closed, whatever
// the SDK reports on its own threads meanwhile. The record names the
// recording for as long as the SDK is decoding it, and goes before any box
// is shown: a run that waits for the user is not one the SDK stopped.
ExportAttempt ExportOnFirstDevice(CDeviceManagerClient& client, const SourceFile& source, ExportRecord& record,
                                  PartialExport& partial, ConversionReport& report) {
    CDeviceManagerClient::EntryHold hold(client);
    PrepareRecording(client.GetFirstDevice());
    InstallSilentProgress(client.GetFirstDevice(), source);
    ULONG handle = 0;
    if (!OpenRecording(client.GetFirstDevice(), source.m_strPath, handle)) {
        report.Note(source, kCannotOpen);
        return {};
    }
    ExportAttempt attempt;
    if (QueryRecording(client.GetFirstDevice(), handle)) {
        attempt = {true, ExportRecording(client.GetFirstDevice(), handle, partial.Path(), kExportMode)};
        if (SUCCEEDED(attempt.result)) partial.Pin();
    }
    record.End();
    // An export that stopped because the run was told to stop is no fault
    // of the recording.
    if (attempt.made && FAILED(attempt.result) && !(attempt.result == kCancelOperationResult && IsStopRequested()))
        report.Warn(source, SdkResultMessage(attempt.result));
    CloseRecording(client.GetFirstDevice(), handle);
    return attempt;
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

ConversionOutcome ConvertOnFirstDevice(CDeviceManagerClient& client, const SourceFile& source,
                                       const OutputFile& output, ConversionReport& report) {
    RemoveLeftoverPartialExports(output.m_strPath);
    ExportRecord record(source.m_strPath);
    PartialExport partial(output.m_strPath, ThisRunsExportId());
    const ExportAttempt attempt = ExportOnFirstDevice(client, source, record, partial, report);
    if (PublishExport(partial, attempt, source, report)) return ConversionOutcome::Converted;
    const bool stopped = attempt.result == kCancelOperationResult && IsStopRequested();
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

ConversionOutcome ConvertRecording(const SourceFile& source, OutputFile& output, ConversionReport& report) {
    ConversionOutcome outcome;
    if (!IsConvertibleName(source.m_strPath)) {
        outcome = ConversionOutcome::NotARecording;
    } else if (SomethingExistsAt(output.m_strPath)) {
        report.Note(source, ExistingOutputNote(output));
        outcome = ConversionOutcome::AlreadyThere;
    } else if (RefusePathTooLong(source, output, report)) {
        outcome = ConversionOutcome::Failed;
    } else {
        CDeviceManagerClient client;
        if (!client.Connect()) {
            report.OfferCodecDownload(source);
            return ConversionOutcome::SdkMissing;  // the output record keeps its size
        }
        outcome = ConvertOnFirstDevice(client, source, output, report);
    }
    output.m_sizeMB = ToMegabytes(QueryFileSize(output.m_strPath));
    return outcome;
}

bool ConvertFile(const SourceFile& source, OutputFile& output) {
    return ConvertRecording(source, output, BoxReport()) == ConversionOutcome::Converted;
}
