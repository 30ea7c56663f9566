#pragma once
// The main window's taskbar button as a batch's second progress bar: the
// same position, the error colour once a recording of the batch has failed,
// nothing once the batch is over. A shell without the taskbar interface
// leaves every call doing nothing.
#include <windows.h>
#include <shobjidl.h>

#include "comkit/ComPtr.h"

constexpr ULONGLONG kMinTaskbarMoveIntervalMs = 100;

class TaskbarButton {
public:
    TaskbarButton() = default;
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    // The shell's taskbar for window's button, when it has one. Needs COM
    // on the calling thread, the window's.
    void Attach(HWND window);
    // The given taskbar instead (null: none).
    void Attach(HWND window, comkit::ComPtr<ITaskbarList3> taskbar);
    void Detach();
    bool IsAttached() const { return m_window != nullptr; }

    // A batch starts: progress in the normal colour, at 0.
    void BeginBatch();
    // At most once per kMinTaskbarMoveIntervalMs, and always at 100: a
    // button on the taskbar needs no more, and each call may cross into the
    // shell.
    void ShowPosition(int percent);
    // A recording of the batch has failed: the error colour from now on.
    void ShowFailure();
    // The batch is over, complete or stopped: the button shows no progress,
    // and flashes when Quillet is not the foreground program.
    void EndBatch();

private:
    void SetState(TBPFLAG state);

    HWND m_window = nullptr;
    comkit::ComPtr<ITaskbarList3> m_taskbar;
    bool m_failed = false;
    ULONGLONG m_lastMoveMs = 0;
};
