#pragma once
// How many recordings a batch or run converts at once, each in an SDK
// helper of its own: the range that the machine policy and the -j switch
// may choose from, and the default when neither chooses.
#include <windows.h>

constexpr DWORD kMinParallelConversions = 1;
constexpr DWORD kMaxParallelConversions = 64;
// The default stops growing with the machine: every helper is a process
// of its own with the SDK loaded in it.
constexpr DWORD kMaxDefaultParallelConversions = 8;

// The number of logical processors, in every processor group, from
// kMinParallelConversions to kMaxDefaultParallelConversions.
DWORD DefaultParallelConversions();
