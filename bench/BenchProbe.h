#pragma once
// Shared by the benchmark and the probe DLL it hooks into Quillet.exe.

constexpr wchar_t kBenchProbeDll[] = L"QuilletBenchProbe.dll";
constexpr char kBenchProbeHook[] = "BenchProbeHook";
// Sent to the main window while the hook is in place.
constexpr wchar_t kBenchDropMessage[] = L"QuilletBenchDrop";
constexpr wchar_t kBenchUsageMessage[] = L"QuilletBenchUsage";
// The drop takes the paths (UTF-8, one a line) of the file this variable of
// Quillet's environment names.
constexpr wchar_t kBenchDropListVariable[] = L"QUILLET_BENCH_DROP_LIST";
// Where the usage answer is left: properties of the main window.
constexpr wchar_t kBenchHandlesProperty[] = L"QuilletBenchHandles";
constexpr wchar_t kBenchTlsFreeProperty[] = L"QuilletBenchTlsFree";
constexpr wchar_t kBenchPrivateKbProperty[] = L"QuilletBenchPrivateKb";
constexpr wchar_t kBenchResidentKbProperty[] = L"QuilletBenchResidentKb";
