/*
 * Keeps a list of SDK helpers by slot and runs a batch of exports over them. One owner thread
 * starts exports, waits on an event queue and tells the client what happened; exporting threads
 * convert and post progress and a final event to that queue. An export that fails in the SDK after
 * overlapping another is put aside and rerun alone once the rest are done. With a single slot the
 * same loop converts on the owner's thread and passes progress straight to the client.
 */
#include "convert/ExportPool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

HelperPool::HelperPool() = default;

HelperPool::~HelperPool() { Close(); }

// The value is also stored, so that a helper made later by At gets the same limit.
void HelperPool::SetStallLimitSeconds(DWORD seconds) {
    m_stallLimitSeconds = seconds;
    for (auto& helper : m_helpers)
        if (helper) helper->SetStallLimitSeconds(seconds);
}

SdkHelper& HelperPool::At(size_t slot) {
    if (slot >= m_helpers.size()) m_helpers.resize(slot + 1);
    if (!m_helpers[slot]) {
        m_helpers[slot] = std::make_unique<SdkHelper>();
        m_helpers[slot]->SetStallLimitSeconds(m_stallLimitSeconds);
    }
    return *m_helpers[slot];
}

std::vector<DWORD> HelperPool::ProcessIds() const {
    std::vector<DWORD> ids;
    for (const auto& helper : m_helpers)
        if (helper && helper->ProcessId()) ids.push_back(helper->ProcessId());
    return ids;
}

// Shrinking the list destroys the helpers above slot 0; At makes new ones when those slots are
// asked for again.
void HelperPool::EndExtraHelpers() {
    if (m_helpers.size() > 1) m_helpers.resize(1);
}

// The helper objects stay in the list, unlike in EndExtraHelpers, and keep their stall limit.
void HelperPool::Close() {
    for (auto& helper : m_helpers)
        if (helper) helper->Close();
}

namespace {

// Ordinal and without regard to case: "C:\Out\A.wav" and "c:\out\a.WAV" count as one file.
bool IsSameFile(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// What an exporting thread posts to the owner's.
struct PoolEvent {
    size_t slot = 0;
    size_t index = 0;
    bool ended = false;
    ExportProgress progress;
    ConversionOutcome outcome = ConversionOutcome::Failed;
    // Set by Convert; without it a failure is final and is not tried again.
    bool sdkFailed = false;
    HeldReport told;
};

class ExportPool {
public:
    ExportPool(HelperPool& helpers, size_t count, const StopRequest* stop, ExportPoolClient& client)
        : m_helpers(helpers),
          m_count(count),
          m_stop(stop),
          m_client(client),
          m_slots(std::max<size_t>(1, std::min(helpers.Size(), count))) {}
    // Joins before the members go, since an exporting thread uses the queue, the mutex and the
    // client through this object.
    ~ExportPool() {
        for (Slot& slot : m_slots)
            if (slot.thread.joinable()) slot.thread.join();
    }
    ExportPool(const ExportPool&) = delete;
    ExportPool& operator=(const ExportPool&) = delete;

    size_t Run();

private:
    struct Slot {
        std::optional<size_t> index;
        // This run is the second try, so another failure is given to the client as the answer.
        bool again = false;
        // Another export ran beside this one at some moment.
        bool overlapped = false;
        std::thread thread;
    };

    bool Stopped() const { return m_stop && m_stop->IsRequested(); }
    // Also true with several helpers when there is one recording: 4 helpers and a count of 1 make
    // one slot.
    bool Inline() const { return m_slots.size() == 1; }
    size_t Busy() const;
    std::optional<size_t> FreeSlot() const;
    bool WavPathBusy(size_t index) const;
    void TakeUpNext();
    void Launch(size_t slot, size_t index, bool again);
    void Export(size_t slot, size_t index);
    void Post(PoolEvent event);
    PoolEvent WaitForEvent();
    void Apply(PoolEvent& event);
    void TellAnswer(size_t index, ConversionOutcome outcome, HeldReport& told);
    void TellRetriesDropped();

    HelperPool& m_helpers;
    size_t m_count;
    const StopRequest* m_stop;
    ExportPoolClient& m_client;
    std::vector<Slot> m_slots;
    // The next index to take up, and so also the number taken up so far; retries do not move it.
    size_t m_next = 0;
    bool m_takingUp = true;
    bool m_sdkMissingTold = false;
    // Failed beside others, waiting to be tried alone, in the recordings'
    // order.
    std::map<size_t, PoolEvent> m_retries;

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<PoolEvent> m_events;
};

size_t ExportPool::Busy() const {
    size_t busy = 0;
    for (const Slot& slot : m_slots) busy += slot.index ? 1 : 0;
    return busy;
}

std::optional<size_t> ExportPool::FreeSlot() const {
    for (size_t slot = 0; slot < m_slots.size(); ++slot)
        if (!m_slots[slot].index) return slot;
    return std::nullopt;
}

// Two exports into one file would also share its partial file.
bool ExportPool::WavPathBusy(size_t index) const {
    if (Inline()) return false;
    const std::wstring path = m_client.OutputPath(index);
    for (const Slot& slot : m_slots)
        if (slot.index && IsSameFile(path, m_client.OutputPath(*slot.index))) return true;
    return false;
}

void ExportPool::TakeUpNext() {
    // In order: a recording whose WAV path is busy waits, and those after it.
    while (m_takingUp && !Stopped() && m_next < m_count && !WavPathBusy(m_next)) {
        const std::optional<size_t> slot = FreeSlot();
        if (!slot) return;
        Launch(*slot, m_next++, false);
    }
}

void ExportPool::Launch(size_t slot, size_t index, bool again) {
    Slot& taken = m_slots[slot];
    taken.index = index;
    taken.again = again;
    // The slot's index is set above, so Busy counts this export too: with slot 0 running,
    // launching in slot 1 gives 2 and both get marked. The mark outlasts the neighbour's end,
    // because a failure may come later.
    taken.overlapped = Busy() > 1;
    if (taken.overlapped)
        for (Slot& other : m_slots) other.overlapped = other.overlapped || other.index.has_value();
    // The helper is made here: the pool's list of them is the owner's.
    m_helpers.At(slot);
    // Told before the thread starts, so the client hears of the start ahead of any progress.
    m_client.Started(index, again);
    if (Inline()) return Export(slot, index);
    try {
        taken.thread = std::thread(&ExportPool::Export, this, slot, index);
    } catch (const std::system_error&) {
        // No thread to be had: this one converts here, and its reports
        // wait for its end.
        Export(slot, index);
    }
}

void ExportPool::Export(size_t slot, size_t index) {
    PoolEvent ended;
    ended.slot = slot;
    ended.index = index;
    ended.ended = true;
    ExportCall call;
    call.stop = m_stop;
    if (Inline()) {
        call.progress = [this, index](const ExportProgress& progress) { m_client.Progressed(index, progress); };
    } else {
        call.progress = [this, slot, index](const ExportProgress& progress) {
            PoolEvent report;
            report.slot = slot;
            report.index = index;
            report.progress = progress;
            Post(std::move(report));
        };
    }
    ended.outcome = m_client.Convert(index, m_helpers.At(slot), ended.told, call, ended.sdkFailed);
    // Posted last, after the export's own progress reports, so the first-in, first-out queue
    // yields those before the end.
    Post(std::move(ended));
}

void ExportPool::Post(PoolEvent event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_posted.notify_one();
}

PoolEvent ExportPool::WaitForEvent() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before sleeping, so an event posted earlier is not missed.
    m_posted.wait(lock, [this] { return !m_events.empty(); });
    PoolEvent event = std::move(m_events.front());
    m_events.pop_front();
    return event;
}

void ExportPool::Apply(PoolEvent& event) {
    if (!event.ended) return m_client.Progressed(event.index, event.progress);
    Slot& slot = m_slots[event.slot];
    // The thread has nothing left to do after posting its end, so this wait is short. The slot
    // needs it before reuse: assigning over a joinable std::thread ends the program.
    if (slot.thread.joinable()) slot.thread.join();
    // Worked out before the slot's flags are reset below.
    const bool retry = event.outcome == ConversionOutcome::Failed && event.sdkFailed && slot.overlapped &&
                       !slot.again && !Stopped();
    slot.index.reset();
    slot.again = false;
    slot.overlapped = false;
    if (retry) {
        m_retries.emplace(event.index, std::move(event));
        return;
    }
    TellAnswer(event.index, event.outcome, event.told);
}

void ExportPool::TellAnswer(size_t index, ConversionOutcome outcome, HeldReport& told) {
    // Those under way beside the first recording that found no SDK found
    // none either; the user has been asked once.
    if (outcome == ConversionOutcome::SdkMissing) {
        if (m_sdkMissingTold) told.DropCodecOffers();
        m_sdkMissingTold = true;
    }
    if (!m_client.Ended(index, outcome, told)) m_takingUp = false;
}

// A stopped run tries nothing again; a run that takes up nothing more keeps
// the first answers.
void ExportPool::TellRetriesDropped() {
    while (!m_retries.empty()) {
        PoolEvent event = std::move(m_retries.begin()->second);
        m_retries.erase(m_retries.begin());
        if (Stopped()) {
            event.told.Clear();
            event.outcome = ConversionOutcome::Stopped;
        }
        TellAnswer(event.index, event.outcome, event.told);
    }
}

// With 2 helpers and 3 recordings, 0 and 1 start together. If 0 fails in the SDK, it goes to
// m_retries and 2 takes its slot; once 1 and 2 have ended, 0 runs alone. The client gets the
// answers for 1, 2 and then 0, and the result is 3.
size_t ExportPool::Run() {
    for (;;) {
        TakeUpNext();
        // With no export under way no exporting thread lives, and every
        // event has been applied.
        if (Busy() == 0 && m_events.empty()) {
            if (m_retries.empty()) break;
            if (Stopped() || !m_takingUp) {
                TellRetriesDropped();
                continue;
            }
            // Nothing runs now and TakeUpNext has just found nothing to start, so the retry has no
            // neighbour. Its first failure and the messages held with it are discarded here; the
            // second answer replaces them.
            const size_t index = m_retries.begin()->first;
            m_retries.erase(m_retries.begin());
            Launch(0, index, true);
            continue;
        }
        PoolEvent event = WaitForEvent();
        Apply(event);
    }
    return m_next;
}

}  // namespace

size_t RunExportPool(HelperPool& helpers, size_t count, const StopRequest* stop, ExportPoolClient& client) {
    return ExportPool(helpers, count, stop, client).Run();
}
