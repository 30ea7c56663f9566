#pragma once
// Quillet's side of its SDK helper (SdkHelperMain.h): the one owner of the
// helper's process, its job object and its two pipes, and the watch over
// each export. A helper that dies, makes no headway, ignores a stop or
// sends what Quillet cannot read costs the recording it was converting, and
// is ended; the next export starts a new one.
#include <windows.h>

#include <functional>
#include <memory>

#include "convert/SdkChannel.h"
#include "convert/StopRequest.h"

// How long an export may go without a sign of headway, a progress report
// from the SDK or a larger partial file, before its helper is ended: the
// default, and what the policy value and the -t switch may choose.
constexpr DWORD kDefaultStallLimitSeconds = 90;
constexpr DWORD kMinStallLimitSeconds = 2;
constexpr DWORD kMaxStallLimitSeconds = 3600;
// How long the SDK has to honour a stop with its cancel code.
constexpr DWORD kStopGraceMs = 5000;

enum class HelperEnd {
    Answered,     // the SDK's answer is in the attempt
    NotStarted,   // no helper could be started
    Died,         // the helper ended during the export
    Stalled,      // no headway for the stall limit
    StopIgnored,  // a stop not honoured within kStopGraceMs
    Garbled,      // the helper sent what Quillet cannot read
};

struct HelperExport {
    HelperEnd end = HelperEnd::NotStarted;
    ExportAttempt attempt;
};

// What one export is given besides its request: the run's stop, passed to
// the helper as a message (null for a run that is never stopped), and who
// hears the SDK's reports, on the exporting thread.
struct ExportCall {
    const StopRequest* stop = nullptr;
    std::function<void(const ExportProgress&)> progress;

    bool IsStopRequested() const { return stop && stop->IsRequested(); }
};

class SdkHelper {
public:
    SdkHelper();
    // Close().
    ~SdkHelper();
    SdkHelper(const SdkHelper&) = delete;
    SdkHelper& operator=(const SdkHelper&) = delete;

    void SetStallLimitSeconds(DWORD seconds) { m_stallLimitSeconds = seconds; }
    DWORD StallLimitSeconds() const { return m_stallLimitSeconds; }
    // Starts a helper now unless one runs, so that its start is not part of
    // the first export. False when none can be started.
    bool Start();
    // Has the helper export one recording and waits for its end. Any end
    // but an answer ends the helper, after which nothing it held is open.
    HelperExport Export(const ExportRequest& request, const ExportCall& call = {});
    // The running helper's process id, or 0.
    DWORD ProcessId() const;
    // Closes the channel, so that the helper ends by itself; one that does
    // not within moments is ended. The next export starts a new one.
    void Close();

private:
    struct Process;
    class Watch;

    bool SendRequest(const ExportRequest& request);
    HelperExport ReadAnswer(const ExportCall& call);
    void End();

    std::unique_ptr<Process> m_process;
    DWORD m_stallLimitSeconds = kDefaultStallLimitSeconds;
};
