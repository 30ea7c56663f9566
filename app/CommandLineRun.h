#pragma once
// The runs without a window: one recording, or every recording directly
// inside a folder. A quiet run tells everything as lines on standard error
// and never waits for anyone, and with -progress tells its progress as lines
// on standard output; the others show the boxes of the conversion.
#include <string>

struct CommandLineRequest {
    std::wstring input;
    std::wstring output;
    bool quiet = false;
    // -progress: progress lines on standard output; quiet runs only.
    bool progress = false;
    // -t: seconds an export may go without headway, as given; empty for
    // the policy's or the default.
    std::wstring stallLimit;
    // -j: recordings converted at once, as given; without it the policy's
    // or the default.
    bool parallelGiven = false;
    std::wstring parallel;
};

// Exit codes of the runs without a window. A single recording keeps the
// two it always had.
constexpr int kExitConverted = 0;     // single: this run's export wrote a new WAV file
constexpr int kExitNotConverted = 1;  // single: anything else about the recording
constexpr int kExitAllConverted = 0;  // folder: every recording has its WAV file, nothing failed
constexpr int kExitSomeFailed = 1;    // folder: at least one recording failed
constexpr int kExitSdkMissing = 2;    // folder: the audio SDK is not installed
constexpr int kExitUnusable = 3;      // the command line, its paths or its -t or -j value cannot be used
constexpr int kExitStopped = 4;       // Ctrl+C, Ctrl+Break or the console closed
constexpr int kExitNotStarted = 5;    // Quillet.com: no Quillet.exe beside it, or it could not start

// Runs the request and returns the process's exit code.
int RunWithoutWindow(const CommandLineRequest& request);

// False when nobody can see the process's window station: a scheduled task
// set to run whether or not the user is logged on, or a service. A box there
// would wait for ever.
bool IsWindowStationVisible();
