// The pool that converts several recordings at once, with a client of the
// test's own whose conversions only take time: every recording is answered
// exactly once, on the pool's thread; a failure beside others is tried once
// more, alone; two recordings with one WAV file never export together; a
// stop and a missing SDK take nothing further up.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/ExportPool.h"
#include "convert/StopRequest.h"
#include "tests/convert/SdkTesting.h"

using sdk_testing::OutcomeName;

namespace {

// How a recording of the test's batch behaves.
enum class Fate {
    Converts,
    FailsBesideOthers,  // as an SDK that shares something across processes
    Crashes,            // fails in the SDK every time
    // Differs from Crashes in one point: Convert leaves sdkFailed untouched, and that flag is what
    // makes a failure worth a second attempt.
    Hangs,              // fails, but not in a way worth another attempt
    SdkMissing,
    StopsTheRun,        // requests the run's stop as it converts
};

// One call of Ended, kept as plain text so that the cases can state what they expect as a string.
struct Answer {
    size_t index;
    std::string outcome;
    std::vector<std::string> told;
};

// Collects what the pool's owner hears, and what the exporting threads did.
class TestClient : public ExportPoolClient {
public:
    // Takes the constructing thread as the owner, so a client must be built on the same thread
    // that calls RunExportPool, or the thread checks would mean nothing.
    TestClient(std::vector<Fate> fates, std::vector<std::wstring> wavPaths, StopRequest& stop)
        : m_fates(std::move(fates)), m_wavPaths(std::move(wavPaths)), m_stop(stop), m_owner(GetCurrentThreadId()) {}

    std::wstring OutputPath(size_t index) const override { return m_wavPaths[index]; }

    // Runs on the pool's exporting threads, several at a time, so it touches shared state through
    // atomics or under m_mutex. It takes no notice of the helper: 60 ms of sleep stand for the
    // export, long enough for neighbours to overlap.
    ConversionOutcome Convert(size_t index, SdkHelper&, ConversionReport& report, const ExportCall& call,
                              bool& sdkFailed) override {
        // A stop as the export begins: the others under way end as they
        // would, and nothing more is taken up.
        if (m_fates[index] == Fate::StopsTheRun) m_stop.Request();
        // The prefix form counts this export as well, so 1 means alone. The starts below are taken
        // before the increment instead, which leaves the number of exports begun earlier.
        const int underWay = ++m_underWay;
        const int startsBefore = m_starts++;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_mostAtOnce = std::max(m_mostAtOnce, underWay);
            ++m_attempts[index];
            // The comparison comes before this index joins the set, otherwise every recording
            // would match itself. It ignores case because Windows treats such paths as one file.
            for (size_t other : m_exporting)
                if (CompareStringOrdinal(m_wavPaths[other].c_str(), -1, m_wavPaths[index].c_str(), -1, TRUE) ==
                    CSTR_EQUAL)
                    m_sharedWav = true;
            m_exporting.insert(index);
            if (GetCurrentThreadId() != m_owner) m_onOtherThreads = true;
        }
        // Called without the lock, since it leads into the pool's code and not the test's.
        if (call.progress) call.progress({100, 50});
        ::Sleep(60);
        // Another export under way as this one began or ended, or begun
        // meanwhile.
        const bool besideOthers = underWay > 1 || m_underWay.load() > 1 || m_starts.load() != startsBefore + 1;
        {
            // Whether others were running has been settled just above, from the count at the
            // start, the count now and the starts in between. The last one catches an export that
            // began and ended during the sleep: with 3 starts before, a lone export sees 4 now,
            // and 5 means that there was company.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_exporting.erase(index);
        }
        // Lowered after the question of company is settled, so that this export is still part of
        // the count it compares with 1.
        --m_underWay;
        const SourceFile source(L"memo" + std::to_wstring(index) + L".dss");
        switch (m_fates[index]) {
        case Fate::Converts:
            return ConversionOutcome::Converted;
        case Fate::FailsBesideOthers:
            if (!besideOthers) return ConversionOutcome::Converted;
            report.Warn(source, L"refused beside another");
            // Marks the failure as the SDK's own, which lets the pool try the recording again
            // alone once others have run beside it.
            sdkFailed = true;
            return ConversionOutcome::Failed;
        case Fate::Crashes:
            // The number in the text shows which attempt a message came from. Attempts takes
            // m_mutex itself, so it must not be called inside one of the locked blocks above: the
            // mutex is not recursive.
            report.Warn(source, L"crashed, attempt " + std::to_wstring(Attempts(index)));
            sdkFailed = true;
            return ConversionOutcome::Failed;
        case Fate::Hangs:
            report.Warn(source, L"hung");
            return ConversionOutcome::Failed;
        case Fate::SdkMissing:
            report.OfferCodecDownload(source);
            return ConversionOutcome::SdkMissing;
        case Fate::StopsTheRun:
            return ConversionOutcome::Stopped;
        }
        return ConversionOutcome::Failed;
    }

    // The events, answers and progress counts have no lock. That holds because the pool makes
    // these three calls on the owner's thread, which each of them checks as it is called.
    void Started(size_t index, bool again) override {
        OnOwnerThread("Started");
        events.push_back((again ? "again " : "start ") + std::to_string(index));
    }
    void Progressed(size_t index, const ExportProgress&) override {
        OnOwnerThread("Progressed");
        ++progressed[index];
    }
    // Receives the final result of a recording together with the messages held back during its
    // conversion, and replays those into the answer. Returning false for a missing SDK tells the
    // pool to take nothing further up.
    bool Ended(size_t index, ConversionOutcome outcome, const HeldReport& told) override {
        OnOwnerThread("Ended");
        events.push_back("end " + std::to_string(index));
        Answer answer{index, OutcomeName(outcome), {}};
        class Collect : public ConversionReport {
        public:
            explicit Collect(std::vector<std::string>& lines) : m_lines(lines) {}
            void Warn(const SourceFile&, const std::wstring& text) override { m_lines.push_back(Narrow(text)); }
            void Note(const SourceFile&, const std::wstring& text) override { m_lines.push_back(Narrow(text)); }
            void OfferCodecDownload(const SourceFile&) override { m_lines.push_back("codec prompt"); }

        private:
            // Converts character by character, which is right for the plain ASCII texts that
            // Convert passes.
            static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
            std::vector<std::string>& m_lines;
        } collect(answer.told);
        // Has to come before the push_back, which copies the answer: lines collected later would
        // be missing from the copy.
        told.TellTo(collect);
        answers.push_back(answer);
        return outcome != ConversionOutcome::SdkMissing;
    }

    // This and the next two read without the lock; the tests call them after RunExportPool has
    // returned.
    int MostAtOnce() const { return m_mostAtOnce; }
    bool SharedWav() const { return m_sharedWav; }
    bool OnOtherThreads() const { return m_onOtherThreads; }
    int Attempts(size_t index) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attempts[index];
    }

    std::vector<std::string> events;
    std::vector<Answer> answers;
    std::map<size_t, int> progressed;
    std::vector<std::string> offThread;

private:
    void OnOwnerThread(const char* what) {
        // Collected instead of checked on the spot, so that a failure can name every callback that
        // came on a wrong thread.
        if (GetCurrentThreadId() != m_owner) offThread.push_back(what);
    }

    std::vector<Fate> m_fates;
    std::vector<std::wstring> m_wavPaths;
    StopRequest& m_stop;
    DWORD m_owner;
    std::atomic<int> m_underWay{0};
    std::atomic<int> m_starts{0};
    // Guards the greatest number at once, the attempts, the set of exporting recordings and the
    // two flags. The counters above it are atomic because Convert also uses them outside the lock.
    std::mutex m_mutex;
    int m_mostAtOnce = 0;
    std::map<size_t, int> m_attempts;
    std::set<size_t> m_exporting;
    bool m_sharedWav = false;
    bool m_onOtherThreads = false;
};

std::vector<std::wstring> DistinctWavs(size_t count) {
    std::vector<std::wstring> paths;
    for (size_t i = 0; i < count; ++i) paths.push_back(L"C:\\out\\memo" + std::to_wstring(i) + L".dss.wav");
    return paths;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

TEST(ExportPool, AnswersEveryRecordingOnceOnTheOwnersThread) {
    // Nine recordings are more than any of the sizes, so helpers have to be used again. Size 1 is
    // the special case in which the conversions run on the owner's own thread.
    for (size_t size : {1u, 2u, 4u}) {
        const std::vector<Fate> fates(9, Fate::Converts);
        StopRequest stop;
        TestClient client(fates, DistinctWavs(fates.size()), stop);
        HelperPool helpers;
        helpers.SetSize(size);
        EXPECT_EQ(fates.size(), RunExportPool(helpers, fates.size(), &stop, client)) << size;
        std::vector<size_t> answered;
        for (const Answer& answer : client.answers) {
            answered.push_back(answer.index);
            EXPECT_EQ("converted", answer.outcome) << size << ": recording " << answer.index;
        }
        std::sort(answered.begin(), answered.end());
        EXPECT_EQ(std::vector<size_t>({0, 1, 2, 3, 4, 5, 6, 7, 8}), answered) << size;
        // The pool must reach its size and not merely stay within it; the sleep in Convert makes
        // the overlap happen.
        EXPECT_EQ(static_cast<int>(size), client.MostAtOnce()) << size << " at most";
        EXPECT_EQ(size > 1, client.OnOtherThreads()) << size << ": one at a time stays on the owner's thread";
        EXPECT_EQ("", Joined(client.offThread)) << size << ": called off the owner's thread";
        EXPECT_EQ(fates.size(), client.progressed.size()) << size << ": recordings whose reports arrived";
        // Taken up in order, each started before it ends.
        size_t nextStart = 0;
        std::set<size_t> started;
        for (const std::string& event : client.events) {
            // An event is a word, a space and an index, so "start 3" yields 3.
            const size_t index = std::stoul(event.substr(event.find(' ') + 1));
            if (event.rfind("start", 0) == 0) {
                EXPECT_EQ(nextStart++, index) << size;
                started.insert(index);
            } else {
                EXPECT_TRUE(started.count(index)) << size << ": " << event << " before its start";
            }
        }
        // One at a time: each ends before the next starts.
        if (size == 1) {
            EXPECT_EQ("start 0, end 0, start 1, end 1, start 2, end 2",
                      Joined({client.events.begin(), client.events.begin() + 6}));
        }
    }
}

// A first failure beside others is not reported. The recording waits until the rest is done and
// runs again alone, and that second result is the one Ended hears. With a size of 1 there were no
// others to blame, so the first failure stands.
TEST(ExportPool, FailuresBesideOthersAreTriedAloneAndOnlyThatAnswerCounts) {
    const struct {
        const char* label;
        size_t size;
        std::vector<Fate> fates;
        // The answers by index: outcome and what was told.
        std::map<size_t, std::string> expected;
        std::vector<std::string> tail;  // the last events
    } cases[] = {
        {"fails only beside others: converted alone",
         3,
         {Fate::Converts, Fate::FailsBesideOthers, Fate::Converts, Fate::Converts},
         {{1, "converted: "}},
         {"again 1", "end 1"}},
        {"crashes every time: failed, told once, from the second attempt",
         2,
         {Fate::Crashes, Fate::Converts, Fate::Converts},
         {{0, "failed: crashed, attempt 2"}},
         {"again 0", "end 0"}},
        {"a hang is not tried again",
         2,
         {Fate::Hangs, Fate::Converts},
         {{0, "failed: hung"}},
         {}},
        {"one at a time, nothing is tried again",
         1,
         {Fate::Crashes, Fate::Converts},
         {{0, "failed: crashed, attempt 1"}},
         {"start 1", "end 1"}},
        {"every recording crashes: each tried once more, alone",
         4,
         {Fate::Crashes, Fate::Crashes, Fate::Crashes},
         {{0, "failed: crashed, attempt 2"}, {1, "failed: crashed, attempt 2"}, {2, "failed: crashed, attempt 2"}},
         {"again 0", "end 0", "again 1", "end 1", "again 2", "end 2"}},
    };
    for (const auto& c : cases) {
        StopRequest stop;
        TestClient client(c.fates, DistinctWavs(c.fates.size()), stop);
        HelperPool helpers;
        helpers.SetSize(c.size);
        RunExportPool(helpers, c.fates.size(), &stop, client);
        std::map<size_t, int> answersOf;
        for (const Answer& answer : client.answers) {
            ++answersOf[answer.index];
            const auto expected = c.expected.find(answer.index);
            // The cases list just the recordings of interest; the rest are checked for being
            // answered once.
            if (expected == c.expected.end()) continue;
            EXPECT_EQ(expected->second, answer.outcome + ": " + Joined(answer.told))
                << c.label << ": recording " << answer.index;
        }
        // The map has an entry for each index answered, so its size finds a missing recording and
        // the counts find one answered twice.
        EXPECT_EQ(c.fates.size(), answersOf.size()) << c.label;
        for (const auto& [index, count] : answersOf) EXPECT_EQ(1, count) << c.label << ": recording " << index;
        // Keeps the subtraction below within the vector. A case with an empty tail compares two
        // empty strings.
        ASSERT_GE(client.events.size(), c.tail.size()) << c.label;
        EXPECT_EQ(Joined(c.tail), Joined({client.events.end() - static_cast<std::ptrdiff_t>(c.tail.size()),
                                          client.events.end()}))
            << c.label << "; all events: " << Joined(client.events);
    }
}

TEST(ExportPool, RecordingsWithOneWavFileNeverExportTogether) {
    const std::vector<Fate> fates(6, Fate::Converts);
    // Indices 0, 1 and 4 are one path in three spellings. With four helpers the first two would
    // start together if the pool compared paths exactly or not at all.
    std::vector<std::wstring> wavs = {L"C:\\in\\memo.dss.wav", L"C:\\in\\MEMO.DSS.wav", L"C:\\in\\a.dss.wav",
                                      L"C:\\in\\b.dss.wav",   L"C:\\in\\memo.DSS.WAV", L"C:\\in\\c.dss.wav"};
    StopRequest stop;
    TestClient client(fates, wavs, stop);
    HelperPool helpers;
    helpers.SetSize(4);
    EXPECT_EQ(fates.size(), RunExportPool(helpers, fates.size(), &stop, client));
    EXPECT_FALSE(client.SharedWav()) << Joined(client.events);
    EXPECT_EQ(fates.size(), client.answers.size());
}

TEST(ExportPool, AStopOrAMissingSdkTakesNothingFurtherUp) {
    const struct {
        const char* label;
        size_t size;
        std::vector<Fate> fates;
        // An upper limit, since timing decides how many have begun when the stop arrives. One at a
        // time, the stop comes with the second recording, so 2; with four at once, the first one
        // stops the run while up to three others are already under way, so 4.
        size_t mostTakenUp;
        size_t codecPrompts;
    } cases[] = {
        {"a stop, one at a time", 1, {Fate::Converts, Fate::StopsTheRun, Fate::Converts, Fate::Converts}, 2, 0},
        {"a stop, four at once", 4, {Fate::StopsTheRun, Fate::Converts, Fate::Converts, Fate::Converts,
                                     Fate::Converts, Fate::Converts, Fate::Converts, Fate::Converts}, 4, 0},
        {"no SDK, four at once: one prompt", 4, std::vector<Fate>(10, Fate::SdkMissing), 4, 1},
        {"no SDK, one at a time", 1, std::vector<Fate>(3, Fate::SdkMissing), 1, 1},
    };
    for (const auto& c : cases) {
        StopRequest stop;
        TestClient client(c.fates, DistinctWavs(c.fates.size()), stop);
        HelperPool helpers;
        helpers.SetSize(c.size);
        const size_t takenUp = RunExportPool(helpers, c.fates.size(), &stop, client);
        EXPECT_LE(takenUp, c.mostTakenUp) << c.label;
        EXPECT_EQ(takenUp, client.answers.size()) << c.label << ": every recording taken up is answered";
        // Up to four conversions may find the SDK missing at the same moment, each with a prompt
        // held in its report. Counting over all answers shows that the user would see one.
        size_t prompts = 0;
        for (const Answer& answer : client.answers)
            for (const std::string& told : answer.told) prompts += told == "codec prompt" ? 1 : 0;
        EXPECT_EQ(c.codecPrompts, prompts) << c.label;
    }
}

}  // namespace
