// Linked into the test-only build of Quillet.exe in place of the build-time
// address of the version service: the test names its own server in
// QUILLET_TEST_UPDATE_HOST and QUILLET_TEST_UPDATE_PORT, and may lower the
// bounds of the exchange with QUILLET_TEST_UPDATE_MAX_BYTES and
// QUILLET_TEST_UPDATE_DEADLINE_MS (never raise them). The shipped program is
// not linked with this file and reads none of these variables.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "update/UpdateServer.h"

namespace {
std::wstring Variable(const wchar_t* name, const wchar_t* fallback) {
    wchar_t value[256] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, 256);
    return n > 0 && n < 256 ? value : fallback;
}

DWORD Lowered(const wchar_t* name, DWORD shipped) {
    const std::wstring text = Variable(name, L"");
    if (text.empty()) return shipped;
    return std::min<DWORD>(shipped, std::wcstoul(text.c_str(), nullptr, 10));
}
}  // namespace

UpdateServerAddress UpdateServer() {
    // Without a test server, a name that never resolves.
    static const std::wstring host = Variable(L"QUILLET_TEST_UPDATE_HOST", L"update.quillet.invalid");
    static const INTERNET_PORT port = static_cast<INTERNET_PORT>(
        std::wcstoul(Variable(L"QUILLET_TEST_UPDATE_PORT", L"80").c_str(), nullptr, 10));
    return {host.c_str(), port};
}

ExchangeBounds UpdateExchangeBounds() {
    return {Lowered(L"QUILLET_TEST_UPDATE_MAX_BYTES", kVersionCheckBounds.maxAnswerBytes),
            Lowered(L"QUILLET_TEST_UPDATE_DEADLINE_MS", kVersionCheckBounds.deadlineMs)};
}
