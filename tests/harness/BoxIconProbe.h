#pragma once
// Shared by the message-box watcher and its icon probe DLL.

constexpr wchar_t kBoxIconProbeDll[] = L"BoxIconProbe.dll";
constexpr wchar_t kBoxIconProbeMessage[] = L"QuilletBoxIconProbe";
constexpr wchar_t kBoxIconProperty[] = L"QuilletBoxIcon";

// What the probe answers; a window property holds it, so 0 means "no answer".
enum : int {
    kProbedNoIcon = 1,
    kProbedWarning,
    kProbedQuestion,
    kProbedError,
    kProbedInformation,
    kProbedUnknown,
};
