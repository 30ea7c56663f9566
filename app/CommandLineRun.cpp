#include "app/CommandLineRun.h"

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <vector>

#include "app/MachinePolicy.h"
#include "app/ProgressLines.h"
#include "app/StandardStream.h"
#include "comkit/Apartment.h"
#include "convert/ConversionReport.h"
#include "convert/ConvertFile.h"
#include "convert/ExportPool.h"
#include "convert/ExportRecord.h"
#include "convert/FileHandle.h"
#include "convert/FileRecords.h"
#include "convert/ParallelConversions.h"
#include "convert/RecordingFolder.h"
#include "convert/SdkHelper.h"
#include "convert/SdkPaths.h"
#include "convert/StopRequest.h"
#include "dlgkit/MessageBox.h"

namespace {

constexpr wchar_t kUsage[] =
    L"Usage: Quillet.exe -q -i <recording or folder> -o <WAV file or folder> [-t <seconds without headway>] "
    L"[-j <recordings at once>] [-progress]";
constexpr wchar_t kQuietNeedsBoth[] = L"-q needs both -i and -o.";
constexpr wchar_t kNoSuchInput[] = L"There is no recording or folder at this path.";
constexpr wchar_t kNamesDevice[] = L"The path names a device of the system, not a file or folder.";
constexpr wchar_t kFolderTooLong[] =
    L"The folder's path is too long: the audio SDK takes paths of at most 260 characters.";
constexpr wchar_t kOutputIsFile[] = L"A file stands at this path, and a folder's recordings need a folder here.";
constexpr wchar_t kOutputIsFolder[] = L"A folder stands at this path, and a recording's WAV file needs a file's path.";
constexpr wchar_t kFolderUnreadable[] = L"The folder cannot be read.";
constexpr wchar_t kFolderNotMade[] = L"The output folder cannot be made.";
constexpr wchar_t kNothingToConvert[] =
    L"There was nothing to convert: no .dss or .ds2 recording is directly inside this folder.";
constexpr wchar_t kNotARecording[] = L"Not converted: only .dss and .ds2 recordings are converted.";
constexpr wchar_t kStillBeingWritten[] =
    L"Left for a later run: another program is still writing the recording.";
constexpr wchar_t kWavEnding[] = L".wav";
// Told with the range of kMinStallLimitSeconds to kMaxStallLimitSeconds.
constexpr wchar_t kBadStallLimit[] = L"-t needs a whole number of seconds from ";
// Told with the range of kMinParallelConversions to kMaxParallelConversions.
constexpr wchar_t kBadParallel[] = L"-j needs a whole number of recordings to convert at once from ";
// The shortest recording name a folder can hold.
constexpr wchar_t kShortestRecording[] = L"\\x.dss";
// Windows ends a process that its console's close reached when the handler
// returns, and after a few seconds in any case.
constexpr DWORD kCloseGraceMs = 10000;

// The stop of the run, which the console's handler thread requests.
StopRequest g_consoleStop;

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        g_consoleStop.Request();
        return TRUE;
    case CTRL_CLOSE_EVENT:
        g_consoleStop.Request();
        // Meanwhile the run ends its recording and leaves with its own code.
        ::Sleep(kCloseGraceMs);
        return TRUE;
    default:
        return FALSE;
    }
}

void StopOnConsoleControl() {
    // A process group of its own starts with Ctrl+C ignored.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// What a run says, and to whom: boxes, or one line each on standard error,
// and progress lines on standard output when a quiet run asked for them.
class RunVoice {
public:
    RunVoice(bool quiet, bool progress)
        : m_quiet(quiet), m_lines([this](const std::wstring& line) { m_error->WriteLine(line); }) {
        if (quiet) m_error.emplace(STD_ERROR_HANDLE);
        if (quiet && progress) {
            m_output.emplace(STD_OUTPUT_HANDLE);
            m_progress.emplace([this](const std::wstring& line) { m_output->WriteLine(line); });
        }
    }

    // Attaches to the starter's console, whose Ctrl+C, Ctrl+Break and close
    // then stop the run. A quiet run has done so from the start.
    void ListenToConsole() {
        if (!m_error) m_error.emplace(STD_ERROR_HANDLE);
        StopOnConsoleControl();
    }

    // The progress lines of the number-th recording of count (from 1).
    void Started(size_t number, size_t count, const std::wstring& input) {
        if (m_progress) m_progress->Started(number, count, input);
    }
    void Reported(size_t number, const ExportProgress& progress) {
        if (m_progress) m_progress->Reported(number, progress);
    }
    void Ended(size_t number, ConversionOutcome outcome) {
        if (m_progress) m_progress->Ended(number, outcome);
    }

    ConversionReport& Report() { return m_quiet ? static_cast<ConversionReport&>(m_lines) : BoxReport(); }

    // A path that cannot be used, or what became of it.
    void Tell(const std::wstring& path, const std::wstring& text, UINT icon = MB_ICONEXCLAMATION) {
        if (m_quiet) m_lines.Tell(path, text);
        else AfxMessageBox(text + L"\n\n" + path, MB_OK | icon);
    }
    // Quiet runs only: a line about the run itself.
    void Say(const std::wstring& text) {
        if (m_quiet) m_error->WriteLine(L"Quillet: " + text);
    }
    // The command line cannot be used: a line, or a box.
    void Refuse(const std::wstring& text) {
        if (m_quiet) Say(text);
        else AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    }
    // Runs that the SDK stopped, as the next start with a window would tell
    // them; a record stays for that start when no line can reach anyone.
    void TellInterruptedExports() {
        TellAboutInterruptedExports([this](const std::wstring& recording, const std::wstring& text) {
            if (!m_error || !m_error->CanWrite()) return false;
            m_lines.Tell(recording, text);
            return true;
        });
    }

private:
    bool m_quiet;
    std::optional<StandardStream> m_error;  // only where the run listens to a console
    std::optional<StandardStream> m_output;  // only with progress lines
    std::optional<ProgressLines> m_progress;
    LineReport m_lines;
};

struct Tally {
    int converted = 0, skipped = 0, failed = 0;
    bool sdkMissing = false;

    void Count(ConversionOutcome outcome) {
        switch (outcome) {
        case ConversionOutcome::Converted:
            ++converted;
            break;
        case ConversionOutcome::AlreadyThere:
            ++skipped;
            break;
        case ConversionOutcome::SdkMissing:
            sdkMissing = true;
            ++failed;
            break;
        case ConversionOutcome::Stopped:
            break;
        case ConversionOutcome::NotARecording:
        case ConversionOutcome::Failed:
            ++failed;
            break;
        }
    }
    std::wstring Summary() const {
        return std::to_wstring(converted) + L" converted, " + std::to_wstring(skipped) + L" skipped, " +
               std::to_wstring(failed) + L" failed" +
               (g_consoleStop.IsRequested() ? L"; stopped before the end." : L".");
    }
};

DWORD AttributesOf(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }
bool IsFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool NamesDevice(const std::wstring& path) {
    if (path.compare(0, 4, L"\\\\.\\") == 0) return true;
    const size_t slash = path.find_last_of(L"\\/:");
    return IsDeviceName(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

// A recording that another program holds open for writing, such as a copy
// into the folder that has not finished: converted now, it would give a WAV
// file of its first part, which later runs would then skip.
bool IsStillBeingWritten(const std::wstring& path) {
    const FileHandle file = OpenExisting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    return !file.IsOpen() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// The recordings of a run and their WAV files, converted through the pool;
// what becomes of each is told on the run's own thread.
class RecordingsRun : public ExportPoolClient {
public:
    RecordingsRun(RunVoice& voice, std::vector<std::wstring> inputs, std::vector<std::wstring> targets,
                  bool leaveThoseBeingWritten)
        : m_voice(voice),
          m_inputs(std::move(inputs)),
          m_targets(std::move(targets)),
          m_leaveThoseBeingWritten(leaveThoseBeingWritten) {}

    // Runs them all and returns how many were taken up.
    size_t Run(HelperPool& helpers) { return RunExportPool(helpers, m_inputs.size(), &g_consoleStop, *this); }
    Tally& Counted() { return m_tally; }

    std::wstring OutputPath(size_t index) const override { return m_targets[index]; }

    ConversionOutcome Convert(size_t index, SdkHelper& helper, ConversionReport& report, const ExportCall& call,
                              bool& sdkFailed) override {
        const SourceFile source(m_inputs[index]);
        if (m_leaveThoseBeingWritten && !SomethingExistsAt(m_targets[index]) &&
            IsStillBeingWritten(m_inputs[index])) {
            report.Note(source, kStillBeingWritten);
            return ConversionOutcome::Failed;
        }
        OutputFile target(m_targets[index]);
        const ConversionOutcome outcome = ConvertRecording(source, target, report, helper, call, &sdkFailed);
        if (outcome == ConversionOutcome::NotARecording) report.Note(source, kNotARecording);
        return outcome;
    }

    void Started(size_t index, bool again) override {
        if (!again) m_voice.Started(index + 1, m_inputs.size(), m_inputs[index]);
    }
    void Progressed(size_t index, const ExportProgress& progress) override { m_voice.Reported(index + 1, progress); }
    bool Ended(size_t index, ConversionOutcome outcome, const HeldReport& told) override {
        told.TellTo(m_voice.Report());
        m_voice.Ended(index + 1, outcome);
        m_tally.Count(outcome);
        // Every other recording would meet the same missing SDK.
        return !m_tally.sdkMissing;
    }

private:
    RunVoice& m_voice;
    std::vector<std::wstring> m_inputs;
    std::vector<std::wstring> m_targets;
    bool m_leaveThoseBeingWritten;
    Tally m_tally;
};

int RunOneRecording(const CommandLineRequest& request, RunVoice& voice, HelperPool& helpers) {
    if (IsFolder(AttributesOf(request.output))) {
        voice.Tell(request.output, kOutputIsFolder);
        return kExitUnusable;
    }
    helpers.First().Start();
    RecordingsRun run(voice, {request.input}, {request.output}, false);
    run.Run(helpers);
    const Tally& tally = run.Counted();
    voice.Say(tally.Summary());
    if (g_consoleStop.IsRequested()) return kExitStopped;
    return tally.converted == 1 ? kExitConverted : kExitNotConverted;
}

// Paths the folder run cannot use, told before anything is written.
bool RefuseFolderPaths(const std::wstring& input, const std::wstring& output, RunVoice& voice) {
    const DWORD outputAttributes = AttributesOf(output);
    if (outputAttributes != INVALID_FILE_ATTRIBUTES && !IsFolder(outputAttributes)) {
        voice.Tell(output, kOutputIsFile);
        return true;
    }
    if (IsPathTooLongForSdk(input + kShortestRecording)) {
        voice.Tell(input, kFolderTooLong);
        return true;
    }
    if (IsOutputPathTooLongForSdk(output + kShortestRecording + kWavEnding)) {
        voice.Tell(output, kFolderTooLong);
        return true;
    }
    return false;
}

// A switch's value: a whole number from least to most, digits only (nine at
// most, which no DWORD overflows).
bool ParseWholeNumber(const std::wstring& text, DWORD least, DWORD most, DWORD& number) {
    if (text.empty() || text.size() > 9) return false;
    DWORD value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<DWORD>(c - L'0');
    }
    if (value < least || value > most) return false;
    number = value;
    return true;
}

bool MakeFolder(const std::wstring& folder) {
    if (IsFolder(AttributesOf(folder))) return true;
    const int made = ::SHCreateDirectoryExW(nullptr, FullPath(folder).c_str(), nullptr);
    return (made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) && IsFolder(AttributesOf(folder));
}

int RunFolder(const CommandLineRequest& request, RunVoice& voice, HelperPool& helpers) {
    const std::wstring input = WithoutTrailingSeparator(request.input);
    const std::wstring output = WithoutTrailingSeparator(request.output);
    if (RefuseFolderPaths(input, output, voice)) return kExitUnusable;
    // It starts while the folder is read.
    helpers.First().Start();
    std::vector<std::wstring> recordings;
    if (!ListRecordingsIn(input, &recordings)) {
        voice.Tell(input, kFolderUnreadable);
        return kExitUnusable;
    }
    if (recordings.empty()) {
        voice.Tell(input, kNothingToConvert, MB_ICONINFORMATION);
        voice.Say(Tally().Summary());
        return kExitAllConverted;
    }
    if (!MakeFolder(output)) {
        voice.Tell(output, kFolderNotMade);
        return kExitUnusable;
    }
    const size_t nameStart = InFolder(input, L"").size();
    std::vector<std::wstring> targets;
    for (const std::wstring& recording : recordings)
        targets.push_back(InFolder(output, recording.substr(nameStart) + kWavEnding));
    const size_t count = recordings.size();
    RecordingsRun run(voice, std::move(recordings), std::move(targets), true);
    const size_t takenUp = run.Run(helpers);
    Tally& tally = run.Counted();
    if (tally.sdkMissing) tally.failed += static_cast<int>(count - takenUp);
    voice.Say(tally.Summary());
    if (g_consoleStop.IsRequested()) return kExitStopped;
    if (tally.sdkMissing) return kExitSdkMissing;
    return tally.failed ? kExitSomeFailed : kExitAllConverted;
}

}  // namespace

int RunWithoutWindow(const CommandLineRequest& request) {
    const bool quiet = request.quiet;
    RunVoice voice(quiet, request.progress);
    if (quiet) {
        voice.TellInterruptedExports();
        if (request.input.empty() && request.output.empty()) {
            voice.Say(kUsage);
            return kExitUnusable;
        }
        if (request.input.empty() || request.output.empty()) {
            voice.Say(std::wstring(kQuietNeedsBoth) + L" " + kUsage);
            return kExitUnusable;
        }
    }
    DWORD stallLimit = PolicyStallLimitSeconds();
    if (!request.stallLimit.empty() &&
        !ParseWholeNumber(request.stallLimit, kMinStallLimitSeconds, kMaxStallLimitSeconds, stallLimit)) {
        voice.Refuse(kBadStallLimit + std::to_wstring(kMinStallLimitSeconds) + L" to " +
                     std::to_wstring(kMaxStallLimitSeconds) + L", not \"" + request.stallLimit + L"\".");
        return kExitUnusable;
    }
    DWORD parallel = PolicyParallelConversions();
    if (request.parallelGiven &&
        !ParseWholeNumber(request.parallel, kMinParallelConversions, kMaxParallelConversions, parallel)) {
        voice.Refuse(kBadParallel + std::to_wstring(kMinParallelConversions) + L" to " +
                     std::to_wstring(kMaxParallelConversions) +
                     (request.parallel.empty() ? std::wstring(L", and none was given.")
                                               : L", not \"" + request.parallel + L"\"."));
        return kExitUnusable;
    }
    for (const std::wstring* path : {&request.input, &request.output}) {
        if (NamesDevice(*path)) {
            voice.Tell(*path, kNamesDevice);
            return kExitUnusable;
        }
    }
    const DWORD inputAttributes = AttributesOf(request.input);
    if (inputAttributes == INVALID_FILE_ATTRIBUTES) {
        voice.Tell(request.input, kNoSuchInput);
        return kExitUnusable;
    }
    // A single recording without -q keeps to its boxes and to no console.
    if (quiet || IsFolder(inputAttributes)) voice.ListenToConsole();
    // The SDK runs in the helper; COM here serves the codec prompt's Yes,
    // which opens a web page through the shell.
    const comkit::ComApartment apartment;
    HelperPool helpers;
    helpers.SetSize(parallel);
    helpers.SetStallLimitSeconds(stallLimit);
    return IsFolder(inputAttributes) ? RunFolder(request, voice, helpers) : RunOneRecording(request, voice, helpers);
}

bool IsWindowStationVisible() {
    const HWINSTA station = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    // When the system cannot say, someone may be watching.
    if (!station || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), &needed)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}
