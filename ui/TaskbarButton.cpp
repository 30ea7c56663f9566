#include "ui/TaskbarButton.h"

namespace {

constexpr ULONGLONG kWholeBar = 100;

bool IsForegroundProgram() {
    DWORD process = 0;
    ::GetWindowThreadProcessId(::GetForegroundWindow(), &process);
    return process == ::GetCurrentProcessId();
}

}  // namespace

void TaskbarButton::Attach(HWND window) {
    comkit::ComPtr<ITaskbarList3> taskbar;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                  taskbar.ReceiveVoid())) ||
        FAILED(taskbar->HrInit()))
        taskbar.Reset();
    Attach(window, std::move(taskbar));
}

void TaskbarButton::Attach(HWND window, comkit::ComPtr<ITaskbarList3> taskbar) {
    m_window = window;
    m_taskbar = std::move(taskbar);
}

void TaskbarButton::Detach() {
    m_taskbar.Reset();
    m_window = nullptr;
}

void TaskbarButton::BeginBatch() {
    m_failed = false;
    m_lastMoveMs = 0;
    SetState(TBPF_NORMAL);
    ShowPosition(0);
}

void TaskbarButton::ShowPosition(int percent) {
    if (!m_taskbar) return;
    const ULONGLONG now = ::GetTickCount64();
    if (percent < 100 && m_lastMoveMs && now - m_lastMoveMs < kMinTaskbarMoveIntervalMs) return;
    m_lastMoveMs = now;
    m_taskbar->SetProgressValue(m_window, static_cast<ULONGLONG>(percent), kWholeBar);
}

void TaskbarButton::ShowFailure() {
    if (m_failed) return;
    m_failed = true;
    SetState(TBPF_ERROR);
}

void TaskbarButton::EndBatch() {
    SetState(TBPF_NOPROGRESS);
    if (!m_window || IsForegroundProgram()) return;
    FLASHWINFO flash{sizeof(flash), m_window, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    ::FlashWindowEx(&flash);
}

void TaskbarButton::SetState(TBPFLAG state) {
    if (m_taskbar) m_taskbar->SetProgressState(m_window, state);
}
