#pragma once
// A batch's or a folder run's recordings, converted up to N at once, each
// export on an SDK helper of its own. Since every helper has an SDK of its
// own, nothing of the SDK is shared between the exports; what is Quillet's
// own (the bar, the tally, the lines, the boxes, the rows) stays with the
// thread that runs the pool, which the exporting threads only post to.
//
// With one helper the pool converts on the calling thread itself, one
// recording after another, and the SDK's reports reach the owner as they
// come: the batch of earlier versions exactly.
#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "convert/ConversionReport.h"
#include "convert/ConvertFile.h"
#include "convert/SdkHelper.h"
#include "convert/StopRequest.h"

// The helpers of a window or a run. The first lives from its start for as
// long as the pool, so that its start hides under the version check's wait
// or the folder's read; the others start when a batch needs them and end
// with it.
class HelperPool {
public:
    HelperPool();
    ~HelperPool();
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;

    // How many recordings a batch converts at once, at least 1.
    void SetSize(size_t size) { m_size = size ? size : 1; }
    size_t Size() const { return m_size; }
    void SetStallLimitSeconds(DWORD seconds);
    DWORD StallLimitSeconds() const { return m_stallLimitSeconds; }

    SdkHelper& First() { return At(0); }
    // The helper of slot (below Size()), made on first use. Owner's thread.
    SdkHelper& At(size_t slot);
    // The process ids of the helpers that run now, for tests: on the owner's
    // thread, or while no helper starts or ends.
    std::vector<DWORD> ProcessIds() const;
    // Every helper but the first ends: a batch is over.
    void EndExtraHelpers();
    // Every helper ends; the next export starts a new one.
    void Close();

private:
    std::vector<std::unique_ptr<SdkHelper>> m_helpers;
    size_t m_size = 1;
    DWORD m_stallLimitSeconds = kDefaultStallLimitSeconds;
};

// The owner's side of a run of the pool. Convert runs on an exporting
// thread; everything else on the thread that runs the pool.
class ExportPoolClient {
public:
    virtual ~ExportPoolClient() = default;
    // Where recording index's WAV file goes: two recordings whose WAV paths
    // name the same file never export at the same time.
    virtual std::wstring OutputPath(size_t index) const = 0;
    // Converts recording index through helper, telling what goes wrong
    // through report, with the run's stop and the listener in call.
    virtual ConversionOutcome Convert(size_t index, SdkHelper& helper, ConversionReport& report,
                                      const ExportCall& call, bool& sdkFailed) = 0;
    // Recording index is taken up; again when it is tried once more, alone.
    virtual void Started(size_t index, bool again) = 0;
    virtual void Progressed(size_t index, const ExportProgress& progress) = 0;
    // The one answer for recording index, with what its conversion said.
    // False when no further recording is to be taken up.
    virtual bool Ended(size_t index, ConversionOutcome outcome, const HeldReport& told) = 0;
};

// Converts recordings 0 to count - 1, in order, up to helpers.Size() at
// once, and returns how many were taken up. No recording is taken up once
// stop is requested or Ended says so. A recording that failed in the SDK
// while another export ran beside it is tried once more, alone, after the
// others; only that answer reaches Ended. A stop drops such retries as
// stopped.
size_t RunExportPool(HelperPool& helpers, size_t count, const StopRequest* stop, ExportPoolClient& client);
