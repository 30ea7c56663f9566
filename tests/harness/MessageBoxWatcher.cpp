#include "tests/harness/MessageBoxWatcher.h"

#include <algorithm>
#include <chrono>

#include "dlgkit/ProcAddress.h"
#include "tests/harness/BoxIconProbe.h"
#include "tests/harness/TestPaths.h"
#include "tests/harness/TopLevelWindows.h"

namespace testing_support {

namespace {

constexpr int kMessageTextId = 0xFFFF;
constexpr DWORD kPollMs = 15;
constexpr int kButtonIds[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO, IDTRYAGAIN, IDCONTINUE};

std::wstring ClassName(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

bool IsButtonId(int id) {
    return std::find(std::begin(kButtonIds), std::end(kButtonIds), id) != std::end(kButtonIds);
}

struct ChildScan {
    std::vector<std::pair<LONG, int>> buttons;  // (x, id)
};

BOOL CALLBACK ScanChild(HWND child, LPARAM param) {
    auto* scan = reinterpret_cast<ChildScan*>(param);
    const std::wstring cls = ClassName(child);
    const int id = GetDlgCtrlID(child);
    if (_wcsicmp(cls.c_str(), L"Button") == 0 && IsButtonId(id) && IsWindowVisible(child)) {
        RECT rc{};
        GetWindowRect(child, &rc);
        scan->buttons.emplace_back(rc.left, id);
    }
    return TRUE;
}

// The probe DLL stays loaded for the life of the test program.
struct IconProbe {
    HMODULE module = nullptr;
    int (*probe)(HWND) = nullptr;
    HOOKPROC hook = nullptr;
};

const IconProbe& Probe() {
    static const IconProbe probe = [] {
        IconProbe p;
        p.module = LoadLibraryW((BinDir() + L"\\" + kBoxIconProbeDll).c_str());
        if (p.module) {
            p.probe = dlgkit::GetProcAddressAs<int (*)(HWND)>(p.module, "ProbeBoxIcon");
            p.hook = dlgkit::GetProcAddressAs<HOOKPROC>(p.module, "BoxIconProbeHook");
        }
        return p;
    }();
    return probe;
}

// Runs the probe inside the box's own process, where its icon handles mean
// something.
int ProbeInOwningProcess(HWND box) {
    const IconProbe& p = Probe();
    if (!p.hook) return 0;
    const DWORD thread = GetWindowThreadProcessId(box, nullptr);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, p.hook, p.module, thread);
    if (!hook) return 0;
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(box, RegisterWindowMessageW(kBoxIconProbeMessage), 0, 0,
                        SMTO_ABORTIFHUNG, 10000, &ignored);
    UnhookWindowsHookEx(hook);
    return static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(box, kBoxIconProperty)));
}

BoxIcon IconOf(HWND box) {
    DWORD pid = 0;
    GetWindowThreadProcessId(box, &pid);
    const IconProbe& p = Probe();
    const int kind = pid == GetCurrentProcessId() ? (p.probe ? p.probe(box) : 0)
                                                   : ProbeInOwningProcess(box);
    switch (kind) {
    case kProbedNoIcon: return BoxIcon::None;
    case kProbedWarning: return BoxIcon::Warning;
    case kProbedQuestion: return BoxIcon::Question;
    case kProbedError: return BoxIcon::Error;
    case kProbedInformation: return BoxIcon::Information;
    default: return BoxIcon::Unknown;
    }
}

int FallbackButton(const std::vector<int>& buttons, int wanted) {
    for (int id : {wanted, IDCANCEL, IDNO, IDOK})
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) return id;
    return buttons.empty() ? IDOK : buttons.front();
}

}  // namespace

const char* BoxIconName(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::None: return "none";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Question: return "question";
    case BoxIcon::Error: return "error";
    case BoxIcon::Information: return "information";
    default: return "unknown";
    }
}

bool ReadMessageBox(HWND hwnd, SeenMessageBox& box) {
    if (ClassName(hwnd) != L"#32770" || !IsWindowVisible(hwnd)) return false;
    const HWND textControl = GetDlgItem(hwnd, kMessageTextId);
    if (!textControl) return false;
    ChildScan scan;
    EnumChildWindows(hwnd, ScanChild, reinterpret_cast<LPARAM>(&scan));
    if (scan.buttons.empty()) return false;
    std::sort(scan.buttons.begin(), scan.buttons.end());
    box = SeenMessageBox{};
    GetWindowThreadProcessId(hwnd, &box.processId);
    box.caption = WindowText(hwnd);
    box.text = WindowText(textControl);
    box.icon = IconOf(hwnd);
    for (const auto& button : scan.buttons) box.buttons.push_back(button.second);
    return true;
}

MessageBoxWatcher::MessageBoxWatcher(int answer, DWORD processId)
    : m_answerer([answer](const SeenMessageBox&) { return answer; }),
      m_processId(processId ? processId : GetCurrentProcessId()) {
    m_thread = std::thread([this] { Run(); });
}

MessageBoxWatcher::~MessageBoxWatcher() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void MessageBoxWatcher::SetAnswer(int answer) {
    SetAnswerer([answer](const SeenMessageBox&) { return answer; });
}

void MessageBoxWatcher::SetAnswerer(BoxAnswerer answerer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerer = std::move(answerer);
}

void MessageBoxWatcher::WatchProcess(DWORD processId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_processId = processId ? processId : GetCurrentProcessId();
}

bool MessageBoxWatcher::WaitForBoxes(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_boxes.size() >= count; });
}

std::vector<SeenMessageBox> MessageBoxWatcher::Boxes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
}

size_t MessageBoxWatcher::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes.size();
}

void MessageBoxWatcher::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boxes.clear();
}

void MessageBoxWatcher::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        Scan();
        lock.lock();
        m_changed.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return m_stop; });
    }
}

void MessageBoxWatcher::Scan() {
    DWORD processId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        processId = m_processId;
        // A closed box's handle may come back for a later box.
        for (auto it = m_answered.begin(); it != m_answered.end();)
            it = IsWindow(*it) ? std::next(it) : m_answered.erase(it);
    }
    for (HWND hwnd : VisibleTopLevelWindows(processId)) HandleBox(hwnd);
}

bool MessageBoxWatcher::HandleBox(HWND hwnd) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_answered.count(hwnd)) return false;
    }
    SeenMessageBox box;
    if (!ReadMessageBox(hwnd, box)) return false;
    BoxAnswerer answerer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        answerer = m_answerer;
    }
    box.pressed = FallbackButton(box.buttons, answerer(box));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answered.insert(hwnd);
        m_boxes.push_back(box);
    }
    // The box is recorded before it can close, so a waiter that wakes up
    // finds it; the owner's code runs on once the post is handled.
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(box.pressed, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd, box.pressed)));
    m_changed.notify_all();
    return true;
}

}  // namespace testing_support
