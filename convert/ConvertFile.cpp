#include "convert/ConvertFile.h"

#include <windows.h>
#include <shellapi.h>

#include "app/Settings.h"
#include "convert/DeviceManagerClient.h"
#include "convert/ExportRecord.h"
#include "convert/PartialExport.h"
#include "convert/SdkResultMessage.h"
#include "dlgkit/MessageBox.h"
#include "sdkevents/FileProgressNotification.h"

namespace {

constexpr wchar_t kCodecPrompt[] =
    L"In order to convert DSS and DS2 files you must first install\n Veltrane Codecs. Would you like to "
    L"download and\n install it now?\n\n ";
constexpr ULONG kExportMode = 1;
// The SDK's answers when something else already stands at the target path,
// and when it cannot write there.
constexpr HRESULT kTargetExists = static_cast<HRESULT>(0x80040307);
constexpr HRESULT kWriteFailed = static_cast<HRESULT>(0x80040309);

bool SomethingExistsAt(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The SDK takes paths of at most 260 characters; cutting one short would
// name another file, so the recording is refused and the user told why. The
// SDK writes the WAV file under a longer name first, which must fit too.
bool RefusePathTooLong(const SourceFile& source, const OutputFile& output) {
    std::wstring why;
    if (IsPathTooLongForSdk(source.m_strPath))
        why = L"its path is longer than 260 characters";
    else if (output.m_strPath.size() + kPartialExportSuffixLength >= kSdkPathCapacity)
        why = L"the path of its WAV file would be longer than " +
              std::to_wstring(kSdkPathCapacity - 1 - kPartialExportSuffixLength) + L" characters";
    else
        return false;
    AfxMessageBox(L"The recording \"" + source.m_strName + L"\" was not converted because " + why + L":\n\n" +
                      source.m_strPath + L"\n\nWAV file:\n" + output.m_strPath,
                  MB_OK | MB_ICONEXCLAMATION);
    return true;
}

void OfferCodecDownload() {
    if (AfxMessageBox(kCodecPrompt, MB_YESNO) == IDYES)
        ShellExecuteW(nullptr, L"open", kCodecDownloadUrl, nullptr, nullptr, SW_SHOW);
}

int NeverCancel(void*) { return 0; }
void IgnoreProgress(ULONGLONG, ULONGLONG, void*) {}

// No conversion is cancelled, and the SDK's own reports are not shown.
void InstallSilentProgress(DeviceEntry* entry, const SourceFile& source) {
    if (!entry || !entry->m_pFileLink || !entry->m_pFileLink->m_pProgressObject) return;
    COLDMFileProgressNotification& progress = *entry->m_pFileLink->m_pProgressObject;
    progress.m_pfnProgress = IgnoreProgress;
    progress.m_pfnCancelQuery = NeverCancel;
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
                                  PartialExport& partial) {
    CDeviceManagerClient::EntryHold hold(client);
    PrepareRecording(client.GetFirstDevice());
    InstallSilentProgress(client.GetFirstDevice(), source);
    ULONG handle = 0;
    if (!OpenRecording(client.GetFirstDevice(), source.m_strPath, handle)) return {};
    ExportAttempt attempt;
    if (QueryRecording(client.GetFirstDevice(), handle)) {
        attempt = {true, ExportRecording(client.GetFirstDevice(), handle, partial.Path(), kExportMode)};
        if (SUCCEEDED(attempt.result)) partial.Pin();
    }
    record.End();
    if (attempt.made && FAILED(attempt.result))
        AfxMessageBox(SdkResultMessage(attempt.result), MB_OK | MB_ICONEXCLAMATION);
    CloseRecording(client.GetFirstDevice(), handle);
    return attempt;
}

// True when the export's file became the output. When something took the
// output path meanwhile, that file stays and the user hears what the SDK
// itself says of a taken target.
bool PublishExport(PartialExport& partial, const ExportAttempt& attempt) {
    if (!attempt.made || FAILED(attempt.result)) {
        // A name the SDK found taken is not this run's file.
        if (attempt.result != kTargetExists) partial.Discard();
        return false;
    }
    switch (partial.Publish()) {
    case PartialExport::Outcome::Published:
        return true;
    case PartialExport::Outcome::OutputTaken:
        AfxMessageBox(SdkResultMessage(kTargetExists), MB_OK | MB_ICONEXCLAMATION);
        return false;
    case PartialExport::Outcome::Failed:
        AfxMessageBox(SdkResultMessage(kWriteFailed), MB_OK | MB_ICONEXCLAMATION);
        return false;
    case PartialExport::Outcome::NothingWritten:
        break;
    }
    return false;
}

bool ConvertOnFirstDevice(CDeviceManagerClient& client, const SourceFile& source, const OutputFile& output) {
    RemoveLeftoverPartialExports(output.m_strPath);
    ExportRecord record(source.m_strPath);
    PartialExport partial(output.m_strPath, ThisRunsExportId());
    const ExportAttempt attempt = ExportOnFirstDevice(client, source, record, partial);
    return PublishExport(partial, attempt);
}

}  // namespace

bool IsConvertibleName(const std::wstring& path) {
    if (path.size() < 4) return false;
    const std::wstring ending = path.substr(path.size() - 4);
    for (const wchar_t* accepted : {L".dss", L".DSS", L".DS2", L".ds2"})
        if (ending == accepted) return true;
    return false;
}

bool ConvertFile(const SourceFile& source, OutputFile& output) {
    bool converted = false;
    if (IsConvertibleName(source.m_strPath) && !SomethingExistsAt(output.m_strPath) &&
        !RefusePathTooLong(source, output)) {
        CDeviceManagerClient client;
        if (!client.Connect()) {
            OfferCodecDownload();
            return false;  // the output record keeps its size
        }
        converted = ConvertOnFirstDevice(client, source, output);
    }
    output.m_sizeMB = ToMegabytes(QueryFileSize(output.m_strPath));
    return converted;
}
