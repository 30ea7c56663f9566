#include "convert/SdkHelper.h"

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/ChildStart.h"
#include "convert/FileRecords.h"
#include "convert/KernelObject.h"
#include "convert/SdkHelperMain.h"

namespace {

// How often the watch looks at the partial file, the stop and the clock.
constexpr DWORD kWatchTickMs = 250;
// How long a helper whose channel was closed may take to end by itself.
constexpr DWORD kHelperExitWaitMs = 3000;
// How long the system may take to end a helper that was ended.
constexpr DWORD kHelperEndWaitMs = 10000;
// The exit code of a helper that Quillet ended.
constexpr UINT kEndedByQuillet = 0x0E0D;

// A job that ends the helper when Quillet ends, however it ends, and ends it
// at an unhandled fault instead of showing the system's error box.
KernelHandle MakeHelperJob() {
    KernelHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        job.Reset();
    return job;
}

struct PipePair {
    KernelHandle read;
    KernelHandle write;
};

// A pipe whose child end only is inheritable.
bool MakePipe(PipePair& pipe, bool childReads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!::CreatePipe(&read, &write, &inheritable, 0)) return false;
    pipe.read = KernelHandle(read);
    pipe.write = KernelHandle(write);
    return ::SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

// Watches the exports of one helper from a thread of its own, which looks
// four times a second: it ends the helper when a stop is not honoured in
// time or when the export under way makes no headway for the stall limit.
// Ending the helper closes its channel, which is what the exporting thread
// then reads. The thread lives as long as the helper, so that an export
// costs it nothing: under Wine each thread started or woken is a trip
// through the Wine server and the host's scheduler.
class SdkHelper::Watch {
public:
    Watch(HANDLE process, HANDLE requests)
        : m_process(process), m_requests(requests), m_quit(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (m_quit) m_thread = std::thread(&Watch::Run, this);
    }
    ~Watch() {
        if (m_quit) ::SetEvent(m_quit.get());
        if (m_thread.joinable()) m_thread.join();
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // An export into partialPath has been asked for. A stop that came
    // before it goes out with it.
    void Begin(const std::wstring& partialPath, const StopRequest* stop, DWORD stallLimitSeconds) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exporting = true;
        m_partialPath = partialPath;
        m_partialSize = 0;
        m_stop = stop;
        m_stallMs = static_cast<ULONGLONG>(stallLimitSeconds) * 1000;
        m_lastHeadway = ::GetTickCount64();
        m_bestTransferred = 0;
        m_stopSentAt = 0;
        m_verdict.reset();
        SendStopIfRequested(m_lastHeadway);
    }
    // A report counts as headway only when it says more is done than before.
    void Progressed(const ExportProgress& progress) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (progress.transferred <= m_bestTransferred || progress.transferred > progress.total) return;
        m_bestTransferred = progress.transferred;
        m_lastHeadway = ::GetTickCount64();
    }
    // The export is over; why the watch ended the helper, none when it did
    // not.
    std::optional<HelperEnd> Finish() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exporting = false;
        return m_verdict;
    }

private:
    void Run() {
        while (::WaitForSingleObject(m_quit.get(), kWatchTickMs) == WAIT_TIMEOUT) Look();
    }

    void Look() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_exporting || m_verdict) return;
        const ULONGLONG now = ::GetTickCount64();
        const int64_t size = QueryFileSize(m_partialPath);
        if (size > m_partialSize) {
            m_partialSize = size;
            m_lastHeadway = now;
        }
        SendStopIfRequested(now);
        if (m_stopSentAt && now - m_stopSentAt >= kStopGraceMs) return EndHelper(HelperEnd::StopIgnored);
        if (now > m_lastHeadway && now - m_lastHeadway >= m_stallMs) return EndHelper(HelperEnd::Stalled);
    }

    void SendStopIfRequested(ULONGLONG now) {
        if (m_stopSentAt || !m_stop || !m_stop->IsRequested()) return;
        WriteSdkMessage(m_requests, SdkMessageKind::Stop);
        m_stopSentAt = now;
    }

    void EndHelper(HelperEnd verdict) {
        m_verdict = verdict;
        ::TerminateProcess(m_process, kEndedByQuillet);
    }

    HANDLE m_process;
    HANDLE m_requests;
    std::mutex m_mutex;
    bool m_exporting = false;
    std::wstring m_partialPath;
    int64_t m_partialSize = 0;
    const StopRequest* m_stop = nullptr;
    ULONGLONG m_stallMs = 0;
    ULONGLONG m_lastHeadway = 0;
    uint64_t m_bestTransferred = 0;
    ULONGLONG m_stopSentAt = 0;
    std::optional<HelperEnd> m_verdict;
    KernelHandle m_quit;
    std::thread m_thread;
};

struct SdkHelper::Process {
    KernelHandle process;
    KernelHandle job;
    KernelHandle requests;  // Quillet's end: it writes
    KernelHandle answers;   // Quillet's end: it reads
    DWORD id = 0;
    // Last, so that it goes first, while the handles it uses are open.
    std::unique_ptr<Watch> watch;
};

SdkHelper::SdkHelper() = default;

SdkHelper::~SdkHelper() { Close(); }

void SdkHelper::Close() {
    if (!m_process) return;
    m_process->requests.Reset();
    ::WaitForSingleObject(m_process->process.get(), kHelperExitWaitMs);
    End();
}

DWORD SdkHelper::ProcessId() const { return m_process ? m_process->id : 0; }

bool SdkHelper::Start() {
    if (m_process) return true;
    const std::wstring program = ThisProgramPath();
    PipePair requests, answers;
    if (program.empty() || !MakePipe(requests, true) || !MakePipe(answers, false)) return false;
    const InheritedHandles inherited({requests.read.get(), answers.write.get()});
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = inherited.List() ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = requests.read.get();
    startup.StartupInfo.hStdOutput = answers.write.get();
    startup.lpAttributeList = inherited.List();
    // No console and a process group of its own: Ctrl+C reaches Quillet
    // only, which passes it on as a stop.
    const DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS |
                        (inherited.List() ? EXTENDED_STARTUPINFO_PRESENT : 0);
    std::wstring commandLine = L"\"" + program + L"\" " + kSdkHelperSwitch;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &startup.StartupInfo, &info))
        return false;
    auto process = std::make_unique<Process>();
    process->process = KernelHandle(info.hProcess);
    const KernelHandle thread(info.hThread);
    process->id = info.dwProcessId;
    // A system that refuses the job still has a helper that ends with its
    // channel.
    process->job = MakeHelperJob();
    if (process->job && !::AssignProcessToJobObject(process->job.get(), process->process.get())) process->job.Reset();
    ::ResumeThread(thread.get());
    process->requests = std::move(requests.write);
    process->answers = std::move(answers.read);
    process->watch = std::make_unique<Watch>(process->process.get(), process->requests.get());
    m_process = std::move(process);
    return true;
}

bool SdkHelper::SendRequest(const ExportRequest& request) {
    return Start() && WriteSdkMessage(m_process->requests.get(), SdkMessageKind::Export, EncodeExportRequest(request));
}

HelperExport SdkHelper::Export(const ExportRequest& request, const ExportCall& call) {
    // A helper that ended while it waited, ended from outside, is no fault
    // of this recording: it goes to a new one.
    if (!SendRequest(request)) {
        End();
        if (!SendRequest(request)) {
            End();
            return {};
        }
    }
    m_process->watch->Begin(request.target, call.stop, m_stallLimitSeconds);
    HelperExport result = ReadAnswer(call);
    const std::optional<HelperEnd> verdict = m_process->watch->Finish();
    if (result.end == HelperEnd::Died && verdict) result.end = *verdict;
    if (result.end != HelperEnd::Answered) End();
    return result;
}

HelperExport SdkHelper::ReadAnswer(const ExportCall& call) {
    for (;;) {
        SdkMessage message;
        switch (ReadSdkMessage(m_process->answers.get(), message)) {
        case ChannelRead::Message:
            break;
        case ChannelRead::Closed:
            return {HelperEnd::Died, {}};
        case ChannelRead::Malformed:
            return {HelperEnd::Garbled, {}};
        }
        if (message.kind == SdkMessageKind::Progress) {
            ExportProgress progress;
            if (!DecodeExportProgress(message.body, progress)) return {HelperEnd::Garbled, {}};
            m_process->watch->Progressed(progress);
            if (call.progress) call.progress(progress);
            continue;
        }
        HelperExport answer{HelperEnd::Answered, {}};
        // Anything else from the helper is a kind only Quillet sends.
        if (message.kind != SdkMessageKind::Answer || !DecodeExportAttempt(message.body, answer.attempt))
            return {HelperEnd::Garbled, {}};
        return answer;
    }
}

void SdkHelper::End() {
    if (!m_process) return;
    ::TerminateProcess(m_process->process.get(), kEndedByQuillet);
    // Only once it is gone is nothing it wrote still open.
    ::WaitForSingleObject(m_process->process.get(), kHelperEndWaitMs);
    m_process.reset();
}
