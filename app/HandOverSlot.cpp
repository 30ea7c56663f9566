#include "app/HandOverSlot.h"

#include <sddl.h>

#include <vector>

#include "ui/HandOver.h"

namespace {

// How long one try waits for the slot, and for a window to take the
// message: a window answers while it starts, converts or shows a box.
constexpr DWORD kTryIntervalMs = 20;
constexpr UINT kSendTimeoutMs = 5000;

// The user's SID as text: the names are the user's own even where two
// users share a session (Local\ already keeps sessions apart).
std::wstring UserSid() {
    HANDLE opened = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return L"";
    const KernelHandle token(opened);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return L"";
    std::vector<BYTE> buffer(size);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return L"";
    wchar_t* sid = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return L"";
    std::wstring text = sid;
    ::LocalFree(sid);
    return text;
}

std::wstring ObjectName(const wchar_t* what) {
    return std::wstring(L"Local\\Quillet.ConvertWindow.") + UserSid() + what;
}

}  // namespace

HandOverSlot::HandOverSlot()
    : m_mutex(::CreateMutexW(nullptr, FALSE, ObjectName(L".Slot").c_str())),
      // A new mapping starts zeroed: no window yet.
      m_mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Published),
                                     ObjectName(L".Window").c_str())) {
    if (m_mapping.get()) m_view = MappedView(::MapViewOfFile(m_mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(Published)));
}

HandOverSlot::~HandOverSlot() { Withdraw(); }

bool HandOverSlot::TryTake(DWORD waitMs) {
    const DWORD woken = ::WaitForSingleObject(m_mutex.get(), waitMs);
    // An abandoned slot is a window that ended without letting it go.
    m_bHeld = woken == WAIT_OBJECT_0 || woken == WAIT_ABANDONED;
    return m_bHeld;
}

HWND HandOverSlot::PublishedWindow() const {
    const LONG value = ::InterlockedCompareExchange(&published()->window, 0, 0);
    if (value == 0) return nullptr;
    const HWND window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(value));
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    const LONG processId = ::InterlockedCompareExchange(&published()->processId, 0, 0);
    return owner != 0 && owner == static_cast<DWORD>(processId) ? window : nullptr;
}

bool HandOverSlot::HandOver(const std::wstring& path, DWORD timeoutMs) {
    // Without the named objects there is no one to hand over to.
    if (!m_mutex.get() || !published()) return false;
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    COPYDATASTRUCT message = HandOverMessage(path);
    for (DWORD wait = 0;; wait = kTryIntervalMs) {
        if (TryTake(wait)) return false;
        if (const HWND window = PublishedWindow()) {
            DWORD_PTR taken = FALSE;
            if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                                      SMTO_ABORTIFHUNG, kSendTimeoutMs, &taken) &&
                taken)
                return true;
        }
        if (::GetTickCount64() >= end) return false;
    }
}

void HandOverSlot::Publish(HWND window) {
    if (!m_bHeld) return;
    ::InterlockedExchange(&published()->processId, static_cast<LONG>(::GetCurrentProcessId()));
    ::InterlockedExchange(&published()->window, static_cast<LONG>(reinterpret_cast<LONG_PTR>(window)));
}

void HandOverSlot::Withdraw() {
    if (!m_bHeld) return;
    ::InterlockedExchange(&published()->window, 0);
    ::ReleaseMutex(m_mutex.get());
    m_bHeld = false;
}
