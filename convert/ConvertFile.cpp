#include "convert/ConvertFile.h"

#include <windows.h>
#include <shellapi.h>

#include "app/Settings.h"
#include "convert/DeviceManagerClient.h"
#include "convert/SdkResultMessage.h"
#include "dlgkit/MessageBox.h"
#include "sdkevents/FileProgressNotification.h"

namespace {

constexpr wchar_t kCodecPrompt[] =
    L"In order to convert DSS and DS2 files you must first install\n Veltrane Codecs. Would you like to "
    L"download and\n install it now?\n\n ";
constexpr ULONG kExportMode = 1;

bool SomethingExistsAt(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The SDK takes paths of at most 260 characters; cutting one short would
// name another file, so the recording is refused and the user told why.
bool RefusePathTooLong(const SourceFile& source, const OutputFile& output) {
    std::wstring why;
    if (IsPathTooLongForSdk(source.m_strPath))
        why = L"its path is longer than 260 characters";
    else if (IsPathTooLongForSdk(output.m_strPath))
        why = L"the path of its WAV file would be longer than 260 characters";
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

// Opens, exports and closes the recording on whatever device comes first.
// The hold keeps that entry as it is until the recording is closed, whatever
// the SDK reports on its own threads meanwhile.
void ConvertOnFirstDevice(CDeviceManagerClient& client, const SourceFile& source, const OutputFile& output) {
    CDeviceManagerClient::EntryHold hold(client);
    PrepareRecording(client.GetFirstDevice());
    InstallSilentProgress(client.GetFirstDevice(), source);
    ULONG handle = 0;
    if (!OpenRecording(client.GetFirstDevice(), source.m_strPath, handle)) return;
    if (QueryRecording(client.GetFirstDevice(), handle)) {
        const HRESULT result = ExportRecording(client.GetFirstDevice(), handle, output.m_strPath, kExportMode);
        if (result < 0) AfxMessageBox(SdkResultMessage(result), MB_OK | MB_ICONEXCLAMATION);
    }
    CloseRecording(client.GetFirstDevice(), handle);
}

}  // namespace

bool IsConvertibleName(const std::wstring& path) {
    if (path.size() < 4) return false;
    const std::wstring ending = path.substr(path.size() - 4);
    for (const wchar_t* accepted : {L".dss", L".DSS", L".DS2", L".ds2"})
        if (ending == accepted) return true;
    return false;
}

void ConvertFile(const SourceFile& source, OutputFile& output) {
    if (IsConvertibleName(source.m_strPath) && !SomethingExistsAt(output.m_strPath) &&
        !RefusePathTooLong(source, output)) {
        CDeviceManagerClient client;
        if (!client.Connect()) {
            OfferCodecDownload();
            return;  // the output record keeps its size
        }
        ConvertOnFirstDevice(client, source, output);
    }
    output.m_sizeMB = ToMegabytes(QueryFileSize(output.m_strPath));
}
