#include "convert/SdkHelperMain.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "comkit/Apartment.h"
#include "convert/DeviceManagerClient.h"
#include "convert/KernelObject.h"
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
// next one runs; such a call is neither forwarded nor heard as the next
// export's.
struct ExportTicket {
    HelperChannel* channel;
    uint64_t exportNumber;
};

// What the request reader hands the main loop: an export to make, or the
// end of the channel.
struct Request {
    enum class Kind { Export, Closed, Refused } kind = Kind::Closed;
    ExportRequest exportRequest;
};

// The helper's end of the channel. A thread of its own reads every request
// for the helper's whole life, so that a stop is heard while the main
// thread waits in the SDK: an export goes to the main loop, a stop during
// an export sets a flag that the SDK's progress calls only look at. The
// SDK's threads write progress reports; the main thread writes the answer.
class HelperChannel {
public:
    HelperChannel(HANDLE requests, HANDLE answers) : m_requests(requests), m_answers(answers) {
        m_reader = KernelHandle(::CreateThread(nullptr, 0, ReadRequests, this, 0, nullptr));
        if (!m_reader) Post({Request::Kind::Closed, {}});
    }
    // The reader has ended by itself once the channel closed or broke; one
    // still waiting in a read is called off, as nothing more will be read.
    ~HelperChannel() {
        if (!m_reader) return;
        m_quit = true;
        while (::WaitForSingleObject(m_reader.get(), 0) == WAIT_TIMEOUT) {
            ::CancelSynchronousIo(m_reader.get());
            ::WaitForSingleObject(m_reader.get(), kReaderCallOffRetryMs);
        }
    }
    HelperChannel(const HelperChannel&) = delete;
    HelperChannel& operator=(const HelperChannel&) = delete;

    // Waits for the next thing the reader hands over.
    Request NextRequest() {
        std::unique_lock<std::mutex> lock(m_queueLock);
        m_queued.wait(lock, [this] { return !m_queue.empty(); });
        Request request = std::move(m_queue.front());
        m_queue.pop_front();
        return request;
    }

    // True once Quillet asked the export to stop, or can no longer be
    // heard: then nothing more is worth exporting.
    bool StopWanted(const ExportTicket& ticket) const { return m_stop || !IsCurrent(ticket); }

    void Forward(const ExportTicket& ticket, uint64_t total, uint64_t transferred) {
        const ULONGLONG now = ::GetTickCount64();
        std::lock_guard<std::mutex> lock(m_writeLock);
        if (!IsCurrent(ticket) || now - m_lastForward < kProgressForwardIntervalMs) return;
        m_lastForward = now;
        WriteSdkMessage(m_answers, SdkMessageKind::Progress, EncodeExportProgress({total, transferred}));
    }

    bool Answer(const ExportAttempt& attempt) {
        std::lock_guard<std::mutex> lock(m_writeLock);
        m_current = 0;
        // Before the answer goes: Quillet may send its next request at once.
        m_outstanding = false;
        // Still under the lock: no report can follow the answer.
        return WriteSdkMessage(m_answers, SdkMessageKind::Answer, EncodeExportAttempt(attempt));
    }

    // The export the main loop was handed begins: only its own sink's
    // reports are forwarded.
    const ExportTicket& Begin() {
        std::lock_guard<std::mutex> lock(m_writeLock);
        m_lastForward = ::GetTickCount64();
        m_tickets.push_back({this, m_tickets.size() + 1});
        m_current = m_tickets.back().exportNumber;
        return m_tickets.back();
    }
    // Quillet sent something other than a stop during the export.
    bool Refused() const { return m_refused; }

private:
    static constexpr DWORD kReaderCallOffRetryMs = 50;

    static DWORD WINAPI ReadRequests(void* channel) {
        static_cast<HelperChannel*>(channel)->ReadUntilTheEnd();
        return 0;
    }

    // Only a stop may come while an export is outstanding, from the moment
    // its request was read until its answer goes.
    void ReadUntilTheEnd() {
        for (;;) {
            SdkMessage message;
            const ChannelRead read = m_quit ? ChannelRead::Closed : ReadSdkMessage(m_requests, message);
            if (read == ChannelRead::Closed) return End(Request::Kind::Closed);
            if (read == ChannelRead::Malformed) return End(Request::Kind::Refused);
            // A stop that came after its export had ended is nothing to do.
            if (message.kind == SdkMessageKind::Stop) {
                if (m_outstanding) m_stop = true;
                continue;
            }
            Request request{Request::Kind::Export, {}};
            if (message.kind != SdkMessageKind::Export || m_outstanding ||
                !DecodeExportRequest(message.body, request.exportRequest))
                return End(Request::Kind::Refused);
            m_stop = false;
            m_outstanding = true;
            Post(std::move(request));
        }
    }

    // Nothing more is read: an export under way stops.
    void End(Request::Kind kind) {
        m_refused = kind == Request::Kind::Refused;
        m_stop = true;
        Post({kind, {}});
    }

    void Post(Request request) {
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            m_queue.push_back(std::move(request));
        }
        m_queued.notify_one();
    }

    bool IsCurrent(const ExportTicket& ticket) const { return ticket.exportNumber == m_current; }

    const HANDLE m_requests;
    const HANDLE m_answers;

    // Set by the reader; m_outstanding is taken back by the answer.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_outstanding{false};
    std::atomic<bool> m_quit{false};
    // The export under way, 0 between exports.
    std::atomic<uint64_t> m_current{0};

    std::mutex m_queueLock;
    std::condition_variable m_queued;
    std::deque<Request> m_queue;

    // The answers pipe and what goes with it.
    std::mutex m_writeLock;
    ULONGLONG m_lastForward = 0;
    // One per export, for as long as the helper lives: a sink the SDK still
    // holds may name any of them. A few bytes per recording.
    std::deque<ExportTicket> m_tickets;

    // Last: started once everything it uses is there.
    KernelHandle m_reader;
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
        const Request request = channel.NextRequest();
        if (request.kind == Request::Kind::Closed) return 0;
        if (request.kind == Request::Kind::Refused) return kSdkHelperRefusedRequest;
        const ExportAttempt attempt = ExportInSdk(request.exportRequest, channel.Begin());
        if (channel.Refused()) return kSdkHelperRefusedRequest;
        if (!channel.Answer(attempt)) return 0;
    }
}
