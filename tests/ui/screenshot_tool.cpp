// Saves pictures of Quillet's windows for the README, as BMP files in the
// folder given as the first argument: main-window.bmp and help-dialog.bmp
// from the built program, progress-dialog.bmp from a progress dialog shown
// here with the first of four files under way, and
// main-window-high-contrast.bmp from a main window shown here in a black
// high-contrast scheme. A second argument is put before ".bmp" in each name
// (main-window-144dpi.bmp).
#include <windows.h>

#include <cstdio>
#include <string>

#include "convert/ProgressDialog.h"
#include "res/resource.h"
#include "tests/harness/ChildProcess.h"
#include "tests/harness/HighContrastScheme.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"
#include "tests/harness/UrlRecorder.h"
#include "tests/harness/WindowCapture.h"
#include "ui/QuilletDlg.h"

using namespace testing_support;

namespace {
// Where the pictures go and what their names end in.
struct Destination {
    std::wstring folder;
    std::wstring suffix;
};

bool Save(HWND window, const Destination& to, const wchar_t* name) {
    PumpMessagesFor(800);
    const std::wstring path = to.folder + L"\\" + name + to.suffix + L".bmp";
    if (window && SaveBitmapFile(CaptureWindow(window, true), path)) return true;
    std::fwprintf(stderr, L"screenshot_tool: could not save %ls\n", path.c_str());
    return false;
}

bool ProgramWindows(const Destination& to) {
    ChildProcess quillet(BinDir() + L"\\Quillet.exe", L"");
    HWND main = WaitForWindow(quillet.id(), L"Quillet", 60000);
    if (!main) {
        std::fwprintf(stderr, L"screenshot_tool: Quillet.exe showed no main window\n");
        return false;
    }
    bool saved = Save(main, to, L"main-window");
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(IDC_HELP_BUTTON, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, IDC_HELP_BUTTON)));
    HWND help = WaitForWindow(quillet.id(), L"Help", 20000);
    saved = Save(help, to, L"help-dialog") && saved;
    if (help) PostMessageW(help, WM_COMMAND, IDCANCEL, 0);
    PumpMessagesFor(300);
    PostMessageW(main, WM_COMMAND, IDCANCEL, 0);
    quillet.Wait(10000);
    return saved;
}

bool ProgressWindow(const Destination& to) {
    CQuilletDlg owner;
    if (!owner.Create(IDD_QUILLET_DIALOG)) return false;
    auto* progress = new ProgressDialog(&owner);
    if (!progress->Create()) return false;
    progress->ShowWindow(SW_SHOW);
    progress->UpdateProgress(L"memo01.dss", 4, 0);
    // Where the creeping bar stands some seconds into the first file.
    progress->m_progressCtrl.SetPos(12);
    const bool saved = Save(progress->m_hWnd, to, L"progress-dialog");
    owner.DestroyWindow();
    return saved;
}
bool HighContrastWindow(const Destination& to) {
    HighContrastScheme scheme;
    scheme.SwitchOn();
    CQuilletDlg dialog;
    if (!dialog.Create(IDD_QUILLET_DIALOG)) return false;
    const bool saved = Save(dialog.m_hWnd, to, L"main-window-high-contrast");
    dialog.DestroyWindow();
    return saved;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) {
        std::fwprintf(stderr, L"usage: screenshot_tool <output folder> [name suffix]\n");
        return 2;
    }
    const Destination to{argv[1], argc == 3 ? argv[2] : L""};
    const bool program = ProgramWindows(to);
    const bool progress = ProgressWindow(to);
    const bool highContrast = HighContrastWindow(to);
    return program && progress && highContrast ? 0 : 1;
}
