// Hooked into Quillet.exe by the benchmark, only while the benchmark sets a
// batch up or reads the process's usage, never while it measures: drops the
// benchmark's recordings on the source list (a drop block is memory of the
// receiving process) and reads handles, TLS slots and memory from inside.
#include <windows.h>

#include <string>
#include <vector>

#include "bench/BenchProbe.h"
#include "res/resource.h"
#include "sdkstub/WholeFile.h"
#include "tests/harness/DropFiles.h"
#include "tests/harness/ProcessUsage.h"

namespace {

std::vector<std::wstring> DropList() {
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(kBenchDropListVariable, path, MAX_PATH)) return {};
    std::vector<std::wstring> names;
    const std::string text = standin::ReadWholeFile(path);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        std::wstring name(line.size(), L'\0');
        name.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                                            name.data(), static_cast<int>(name.size()))));
        names.push_back(name);
    }
    return names;
}

void SetNumber(HWND window, const wchar_t* property, SIZE_T value) {
    SetPropW(window, property, reinterpret_cast<HANDLE>(value));
}

void AnswerUsage(HWND main) {
    const testing_support::ProcessUsage usage = testing_support::CurrentProcessUsage();
    SetNumber(main, kBenchHandlesProperty, usage.handles);
    SetNumber(main, kBenchTlsFreeProperty, usage.tlsSlotsFree);
    SetNumber(main, kBenchPrivateKbProperty, usage.privateBytes / 1024);
    SetNumber(main, kBenchResidentKbProperty, usage.workingSetBytes / 1024);
}

}  // namespace

// WH_CALLWNDPROC hook on Quillet's user-interface thread.
extern "C" __declspec(dllexport) LRESULT CALLBACK BenchProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (message->message == RegisterWindowMessageW(kBenchDropMessage))
            testing_support::SendDrop(GetDlgItem(message->hwnd, IDC_SOURCE_LIST), DropList());
        else if (message->message == RegisterWindowMessageW(kBenchUsageMessage))
            AnswerUsage(message->hwnd);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
