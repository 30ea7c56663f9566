#include "convert/SdkHelperMain.h"

#include <deque>
#include <mutex>
#include <string>

#include "comkit/Apartment.h"
#include "convert/DeviceManagerClient.h"
#include "convert/SdkChannel.h"
#include "dlgkit/WinApp.h"
#include "sdkevents/FileProgressNotification.h"

namespace {

// The SDK may report many times a second; Quillet's window redraws its bar
// every 750 ms, and its watch counts in seconds. A report is forwarded once
// this long has passed since the export began or the last one went, so a
// quick export sends none: each message wakes Quillet.
constexpr ULONGLONG kProgressForwardIntervalMs = 250;

class HelperChannel;

// What an export's progress sink carries: the channel and which export it
// is. The SDK may call a sink after its export returned, even while the
// next one runs; such a call is neither forwarded nor allowed to read the
// channel.
struct ExportTicket {
    HelperChannel* channel;
    uint64_t exportNumber;
};

// The helper's end of the channel, as the SDK's progress reports reach it
// on the SDK's threads while the export runs.
class HelperChannel {
public:
    HelperChannel(HANDLE requests, HANDLE answers) : m_requests(requests), m_answers(answers) {}

    // True once Quillet asked the export to stop, or can no longer be
    // heard: then nothing more is worth exporting.
    bool StopWanted(const ExportTicket& ticket) {
        std::lock_guard<std::mutex> lock(m_readLock);
        if (m_stop || !IsCurrent(ticket)) return true;
        DWORD available = 0;
        if (!::PeekNamedPipe(m_requests, nullptr, 0, nullptr, &available, nullptr)) {
            m_stop = true;
            return true;
        }
        if (available == 0) return false;
        SdkMessage message;
        const ChannelRead read = ReadSdkMessage(m_requests, message);
        // Only a stop may come while an export runs.
        if (read != ChannelRead::Message || message.kind != SdkMessageKind::Stop) m_refused = read != ChannelRead::Closed;
        m_stop = true;
        return true;
    }

    void Forward(const ExportTicket& ticket, uint64_t total, uint64_t transferred) {
        const ULONGLONG now = ::GetTickCount64();
        std::lock_guard<std::mutex> lock(m_writeLock);
        if (!IsCurrent(ticket) || now - m_lastForward < kProgressForwardIntervalMs) return;
        m_lastForward = now;
        WriteSdkMessage(m_answers, SdkMessageKind::Progress, EncodeExportProgress({total, transferred}));
    }

    bool Answer(const ExportAttempt& attempt) {
        std::lock_guard<std::mutex> readLock(m_readLock);
        std::lock_guard<std::mutex> writeLock(m_writeLock);
        m_exporting = false;
        // Still under the write lock: no report can follow the answer.
        return WriteSdkMessage(m_answers, SdkMessageKind::Answer, EncodeExportAttempt(attempt));
    }

    // A new export: only a stop sent for it stops it, and only its own
    // sink's reports are forwarded.
    const ExportTicket& Begin() {
        std::lock_guard<std::mutex> readLock(m_readLock);
        std::lock_guard<std::mutex> writeLock(m_writeLock);
        m_stop = false;
        m_lastForward = ::GetTickCount64();
        m_exporting = true;
        m_tickets.push_back({this, m_tickets.size() + 1});
        return m_tickets.back();
    }
    bool Refused() {
        std::lock_guard<std::mutex> lock(m_readLock);
        return m_refused;
    }

private:
    HANDLE m_requests;
    HANDLE m_answers;
    std::mutex m_readLock;
    std::mutex m_writeLock;
    bool m_stop = false;
    bool m_refused = false;
    // Under either lock: both are held where they change.
    bool IsCurrent(const ExportTicket& ticket) const {
        return m_exporting && ticket.exportNumber == m_tickets.size();
    }

    ULONGLONG m_lastForward = 0;
    bool m_exporting = false;
    // One per export, for as long as the helper lives: a sink the SDK still
    // holds may name any of them. A few bytes per recording.
    std::deque<ExportTicket> m_tickets;
};

// A fault the SDK does not handle ends the helper at once, with the fault's
// code: no system box, no debugger, nothing for anyone to answer.
LONG WINAPI EndAtOnce(EXCEPTION_POINTERS* fault) {
    const DWORD code = fault && fault->ExceptionRecord ? fault->ExceptionRecord->ExceptionCode : 1;
    ::TerminateProcess(::GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

int CancelWhenStopWanted(void* ticket) {
    const auto& own = *static_cast<const ExportTicket*>(ticket);
    return own.channel->StopWanted(own) ? 1 : 0;
}

void ForwardProgress(ULONGLONG total, ULONGLONG transferred, void* ticket) {
    const auto& own = *static_cast<const ExportTicket*>(ticket);
    own.channel->Forward(own, total, transferred);
}

void InstallProgress(DeviceEntry* entry, const ExportTicket& ticket) {
    if (!entry || !entry->m_pFileLink || !entry->m_pFileLink->m_pProgressObject) return;
    COLDMFileProgressNotification& progress = *entry->m_pFileLink->m_pProgressObject;
    progress.m_pfnProgress = ForwardProgress;
    progress.m_pfnCancelQuery = CancelWhenStopWanted;
    progress.m_pUserData = const_cast<ExportTicket*>(&ticket);
}

// Connects, then opens, exports and closes the recording on whatever device
// comes first, asking for it afresh before each step. The hold keeps that
// entry as it is until the recording is closed, whatever the SDK reports on
// its own threads meanwhile; the client disconnects when it goes.
ExportAttempt ExportInSdk(const ExportRequest& request, const ExportTicket& ticket) {
    ExportAttempt attempt;
    CDeviceManagerClient client;
    if (!client.Connect()) return attempt;
    attempt.connected = true;
    CDeviceManagerClient::EntryHold hold(client);
    PrepareRecording(client.GetFirstDevice());
    InstallProgress(client.GetFirstDevice(), ticket);
    ULONG handle = 0;
    if (!OpenRecording(client.GetFirstDevice(), request.recording, handle)) return attempt;
    attempt.opened = true;
    if (QueryRecording(client.GetFirstDevice(), handle)) {
        attempt.made = true;
        attempt.result = ExportRecording(client.GetFirstDevice(), handle, request.target, request.mode);
    }
    CloseRecording(client.GetFirstDevice(), handle);
    return attempt;
}

// Counts the arguments and tells whether the only one is the helper's switch.
class HelperSwitchInfo : public CCommandLineInfo {
public:
    void ParseParam(const wchar_t* param, BOOL bFlag, BOOL) override {
        ++m_count;
        m_isSwitch = bFlag && std::wstring(L"-") + param == kSdkHelperSwitch;
    }
    bool IsHelperStart() const { return m_count == 1 && m_isSwitch; }

private:
    int m_count = 0;
    bool m_isSwitch = false;
};

}  // namespace

bool IsSdkHelperStart(const wchar_t* commandLine) {
    HelperSwitchInfo info;
    CWinApp::ParseCommandLine(commandLine, info);
    return info.IsHelperStart();
}

int RunSdkHelper() { return RunSdkHelper(::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE)); }

int RunSdkHelper(HANDLE requests, HANDLE answers) {
    // A fault in the SDK ends this process at once, with no box for anyone
    // to answer: Quillet sees the channel close and goes on.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(EndAtOnce);
    // Each request connects anew; this apartment keeps the SDK's DLL loaded
    // between them.
    const comkit::ComApartment apartment;
    HelperChannel channel(requests, answers);
    for (;;) {
        SdkMessage message;
        switch (ReadSdkMessage(requests, message)) {
        case ChannelRead::Message:
            break;
        case ChannelRead::Closed:
            return 0;
        case ChannelRead::Malformed:
            return kSdkHelperRefusedRequest;
        }
        // A stop that came after its export had ended.
        if (message.kind == SdkMessageKind::Stop) continue;
        ExportRequest request;
        if (message.kind != SdkMessageKind::Export || !DecodeExportRequest(message.body, request))
            return kSdkHelperRefusedRequest;
        const ExportAttempt attempt = ExportInSdk(request, channel.Begin());
        if (channel.Refused()) return kSdkHelperRefusedRequest;
        if (!channel.Answer(attempt)) return 0;
    }
}
