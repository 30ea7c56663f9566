#include "tests/harness/KeyInput.h"

#include <vector>

namespace testing_support {

namespace {
INPUT KeyEvent(WORD vk, WORD scan, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

void Send(std::vector<INPUT>& inputs) {
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}
}  // namespace

bool BringToFront(HWND hWnd) {
    ::SetForegroundWindow(hWnd);
    ::SetActiveWindow(hWnd);
    return ::GetForegroundWindow() == hWnd;
}

void PressKey(WORD vk, std::initializer_list<WORD> modifiers) {
    std::vector<INPUT> inputs;
    for (WORD modifier : modifiers) inputs.push_back(KeyEvent(modifier, 0, 0));
    inputs.push_back(KeyEvent(vk, 0, 0));
    inputs.push_back(KeyEvent(vk, 0, KEYEVENTF_KEYUP));
    for (auto it = modifiers.end(); it != modifiers.begin();) inputs.push_back(KeyEvent(*--it, 0, KEYEVENTF_KEYUP));
    Send(inputs);
}

void TypeText(const std::wstring& text) {
    std::vector<INPUT> inputs;
    for (wchar_t c : text) {
        inputs.push_back(KeyEvent(0, c, KEYEVENTF_UNICODE));
        inputs.push_back(KeyEvent(0, c, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP));
    }
    Send(inputs);
}

}  // namespace testing_support
