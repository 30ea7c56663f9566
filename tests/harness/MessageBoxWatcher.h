#pragma once
// Finds the message boxes a process shows, records what they say and answers
// them, so that a test never waits for a person.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

enum class BoxIcon { None, Warning, Question, Error, Information, Unknown };
const char* BoxIconName(BoxIcon icon);

struct SeenMessageBox {
    DWORD processId = 0;
    std::wstring caption;
    std::wstring text;
    BoxIcon icon = BoxIcon::None;
    std::vector<int> buttons;  // IDOK, IDYES, ... in the order the box lays them out
    int pressed = 0;           // the button the watcher pressed
};

// Decides which button to press; answering a button the box lacks presses
// IDCANCEL, IDNO or IDOK instead, whichever the box has first.
using BoxAnswerer = std::function<int(const SeenMessageBox&)>;

class MessageBoxWatcher {
public:
    // Watches processId (0: the current process) and presses answer.
    explicit MessageBoxWatcher(int answer = IDOK, DWORD processId = 0);
    ~MessageBoxWatcher();
    MessageBoxWatcher(const MessageBoxWatcher&) = delete;
    MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

    void SetAnswer(int answer);
    void SetAnswerer(BoxAnswerer answerer);
    // Boxes shown by processId from now on; for example a child process.
    void WatchProcess(DWORD processId);

    // True once at least count boxes were answered; false after timeoutMs.
    bool WaitForBoxes(size_t count, DWORD timeoutMs);
    std::vector<SeenMessageBox> Boxes() const;
    size_t Count() const;
    void Clear();

private:
    void Run();
    void Scan();
    bool HandleBox(HWND box);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    BoxAnswerer m_answerer;
    DWORD m_processId = 0;
    std::vector<SeenMessageBox> m_boxes;
    std::set<HWND> m_answered;
    bool m_stop = false;
    std::thread m_thread;
};

// Reads one visible message box; false when hwnd is not one.
bool ReadMessageBox(HWND hwnd, SeenMessageBox& box);

}  // namespace testing_support
