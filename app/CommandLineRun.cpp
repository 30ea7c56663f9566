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
#include "convert/ExportRecord.h"
#include "convert/FileHandle.h"
#include "convert/FileRecords.h"
#include "convert/RecordingFolder.h"
#include "convert/SdkHelper.h"
#include "convert/SdkPaths.h"
#include "convert/StopRequest.h"
#include "dlgkit/MessageBox.h"

namespace {

constexpr wchar_t kUsage[] =
    L"Usage: Quillet.exe -q -i <recording or folder> -o <WAV file or folder> [-t <seconds without headway>] "
    L"[-progress]";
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

    // Converts the number-th recording of count (from 1), with its progress
    // lines around and during the export.
    ConversionOutcome Convert(size_t number, size_t count, const std::wstring& input, const std::wstring& output,
                              SdkHelper& helper);
    // A recording that the run passes over: its two progress lines.
    void PassOver(size_t number, size_t count, const std::wstring& input, ConversionOutcome outcome) {
        if (!m_progress) return;
        m_progress->Started(number, count, input);
        m_progress->Ended(outcome);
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

std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// A recording that another program holds open for writing, such as a copy
// into the folder that has not finished: converted now, it would give a WAV
// file of its first part, which later runs would then skip.
bool IsStillBeingWritten(const std::wstring& path) {
    const FileHandle file = OpenExisting(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    return !file.IsOpen() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

ConversionOutcome ConvertOne(const std::wstring& input, const std::wstring& output, ConversionReport& report,
                             SdkHelper& helper) {
    const SourceFile source(input);
    OutputFile target(output);
    const ConversionOutcome outcome = ConvertRecording(source, target, report, helper);
    if (outcome == ConversionOutcome::NotARecording) report.Note(source, kNotARecording);
    return outcome;
}

ConversionOutcome RunVoice::Convert(size_t number, size_t count, const std::wstring& input,
                                    const std::wstring& output, SdkHelper& helper) {
    if (!m_progress) return ConvertOne(input, output, Report(), helper);
    m_progress->Started(number, count, input);
    helper.SetProgressListener([this](const ExportProgress& progress) { m_progress->Reported(progress); });
    const ConversionOutcome outcome = ConvertOne(input, output, Report(), helper);
    helper.SetProgressListener(nullptr);
    m_progress->Ended(outcome);
    return outcome;
}

int RunOneRecording(const CommandLineRequest& request, RunVoice& voice, SdkHelper& helper) {
    if (IsFolder(AttributesOf(request.output))) {
        voice.Tell(request.output, kOutputIsFolder);
        return kExitUnusable;
    }
    helper.Start();
    Tally tally;
    const ConversionOutcome outcome = voice.Convert(1, 1, request.input, request.output, helper);
    tally.Count(outcome);
    voice.Say(tally.Summary());
    if (g_consoleStop.IsRequested()) return kExitStopped;
    return outcome == ConversionOutcome::Converted ? kExitConverted : kExitNotConverted;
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

// The -t value: a whole number of seconds within the range, digits only.
bool ParseStallLimit(const std::wstring& text, DWORD& seconds) {
    if (text.empty() || text.size() > 5) return false;
    DWORD value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + static_cast<DWORD>(c - L'0');
    }
    if (value < kMinStallLimitSeconds || value > kMaxStallLimitSeconds) return false;
    seconds = value;
    return true;
}

bool MakeFolder(const std::wstring& folder) {
    if (IsFolder(AttributesOf(folder))) return true;
    const int made = ::SHCreateDirectoryExW(nullptr, FullPath(folder).c_str(), nullptr);
    return (made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) && IsFolder(AttributesOf(folder));
}

int RunFolder(const CommandLineRequest& request, RunVoice& voice, SdkHelper& helper) {
    const std::wstring input = WithoutTrailingSeparator(request.input);
    const std::wstring output = WithoutTrailingSeparator(request.output);
    if (RefuseFolderPaths(input, output, voice)) return kExitUnusable;
    // It starts while the folder is read.
    helper.Start();
    std::vector<std::wstring> recordings;
    if (!ListRecordingsIn(input, &recordings)) {
        voice.Tell(input, kFolderUnreadable);
        return kExitUnusable;
    }
    Tally tally;
    if (recordings.empty()) {
        voice.Tell(input, kNothingToConvert, MB_ICONINFORMATION);
        voice.Say(tally.Summary());
        return kExitAllConverted;
    }
    if (!MakeFolder(output)) {
        voice.Tell(output, kFolderNotMade);
        return kExitUnusable;
    }
    const size_t separator = input.size() + (input.back() == L'\\' || input.back() == L'/' ? 0 : 1);
    for (size_t i = 0; i < recordings.size(); ++i) {
        if (g_consoleStop.IsRequested()) break;
        const std::wstring name = recordings[i].substr(separator);
        const std::wstring target = output + (output.back() == L'\\' || output.back() == L'/' ? L"" : L"\\") + name +
                                    kWavEnding;
        if (AttributesOf(target) == INVALID_FILE_ATTRIBUTES && IsStillBeingWritten(recordings[i])) {
            voice.Report().Note(SourceFile(recordings[i]), kStillBeingWritten);
            voice.PassOver(i + 1, recordings.size(), recordings[i], ConversionOutcome::Failed);
            tally.Count(ConversionOutcome::Failed);
            continue;
        }
        tally.Count(voice.Convert(i + 1, recordings.size(), recordings[i], target, helper));
        if (tally.sdkMissing) {
            // Every other recording would meet the same missing SDK.
            tally.failed += static_cast<int>(recordings.size() - i - 1);
            break;
        }
    }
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
    if (!request.stallLimit.empty() && !ParseStallLimit(request.stallLimit, stallLimit)) {
        voice.Refuse(kBadStallLimit + std::to_wstring(kMinStallLimitSeconds) + L" to " +
                     std::to_wstring(kMaxStallLimitSeconds) + L", not \"" + request.stallLimit + L"\".");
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
    SdkHelper helper;
    helper.SetStop(&g_consoleStop);
    helper.SetStallLimitSeconds(stallLimit);
    return IsFolder(inputAttributes) ? RunFolder(request, voice, helper) : RunOneRecording(request, voice, helper);
}

bool IsWindowStationVisible() {
    const HWINSTA station = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    // When the system cannot say, someone may be watching.
    if (!station || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), &needed)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}
