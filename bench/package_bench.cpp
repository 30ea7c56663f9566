// The installer package: its size, and how long msiexec takes to install,
// upgrade and remove Quillet silently (/qn), from the start of msiexec until
// it ends. The shipped package (32-bit program) is installed and removed;
// the upgrade goes from it to this build's package with a higher version.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/TestPaths.h"

using testing_support::ChildProcess;
using testing_support::Utf8;

namespace {

constexpr int kRounds = 5;
constexpr DWORD kMsiexecTimeoutMs = 180000;

std::wstring ShippedPackage() { return QUILLET_SHIPPED_MSI_PATH; }
std::wstring NewerPackage() { return testing_support::BinDir() + L"\\package-tests\\newer\\Quillet.msi"; }

long long FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Milliseconds msiexec took; negative when it failed.
double TimedMsiexec(const std::wstring& arguments) {
    wchar_t dir[MAX_PATH] = {};
    GetSystemDirectoryW(dir, MAX_PATH);
    const auto start = std::chrono::steady_clock::now();
    ChildProcess msiexec(std::wstring(dir) + L"\\msiexec.exe", arguments + L" /qn");
    const bool ended = msiexec.Wait(kMsiexecTimeoutMs);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ended || msiexec.ExitCode() != 0) {
        std::printf("msiexec %s failed: exit code %lu\n", Utf8(arguments).c_str(), msiexec.ExitCode());
        return -1;
    }
    return ms;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

struct Figures {
    std::vector<double> install, upgrade, uninstall;
};

void Report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-36s quickest %6.0f ms, median %6.0f ms, slowest %6.0f ms\n", what, times.front(),
                times[times.size() / 2], times.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = bench::Rounds(bench::IsSmokeRun(argc, argv), kRounds);
    // The installer's shortcut stays in the prefix: Wine's menu builder would
    // copy it into this machine's desktop menus.
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", L"mscoree,mshtml=;winemenubuilder.exe=d");
    const std::wstring shipped = ShippedPackage();
    const std::wstring program = shipped.substr(0, shipped.find_last_of(L'\\') + 1) + L"Quillet.exe";
    std::printf("shipped package %s: %lld bytes (the Quillet.exe in it: %lld bytes)\n", Utf8(shipped).c_str(),
                FileSize(shipped), FileSize(program));

    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        const double install = TimedMsiexec(L"/i " + Quoted(ShippedPackage()));
        const double upgrade = TimedMsiexec(L"/i " + Quoted(NewerPackage()));
        const double uninstall = TimedMsiexec(L"/x " + Quoted(NewerPackage()));
        if (install < 0 || upgrade < 0 || uninstall < 0) return 1;
        figures.install.push_back(install);
        figures.upgrade.push_back(upgrade);
        figures.uninstall.push_back(uninstall);
    }
    std::printf("%d rounds of install, upgrade, uninstall (msiexec /qn):\n", rounds);
    Report("install (shipped package)", figures.install);
    Report("upgrade (to a higher version)", figures.upgrade);
    Report("uninstall", figures.uninstall);
    return 0;
}
