#pragma once
// Quillet's SDK helper: the same program file, started by Quillet with
// kSdkHelperSwitch as its one argument, its requests on its standard input
// and its answers on its standard output (two anonymous pipes; SdkChannel.h).
// It loads the SDK once and converts one recording at a time, making the
// SDK's calls in the order Quillet always made them; everything around a
// conversion stays with Quillet. It shows nothing, keeps no record, is never
// registered for restart, and ends when Quillet closes the channel or sends
// anything it cannot read.
#include <windows.h>

constexpr wchar_t kSdkHelperSwitch[] = L"-sdk-helper";
// The helper's exit code when a request could not be read.
constexpr int kSdkHelperRefusedRequest = 3;

// True when the command line is a helper start: read before anything else
// at the program's entry.
bool IsSdkHelperStart(const wchar_t* commandLine);
// The helper's whole life on its standard handles; its exit code.
int RunSdkHelper();
int RunSdkHelper(HANDLE requests, HANDLE answers);
