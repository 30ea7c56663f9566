#include "tests/harness/SdkStandIn.h"

#include "dlgkit/ProcAddress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace testing_support {

namespace {

constexpr wchar_t kStandInDll[] = L"QuilletSdkStandIn.dll";

std::wstring StandInPath() { return BinDir() + L"\\" + kStandInDll; }

StandInCall ParseCall(const std::string& line) {
    StandInCall call;
    call.line = line;
    std::istringstream in(line);
    std::string field;
    std::getline(in, call.object, '\t');
    std::getline(in, call.device, '\t');
    std::getline(in, call.method, '\t');
    while (std::getline(in, field, '\t')) {
        if (field == "AFTER-RELEASE") {
            call.afterRelease = true;
            continue;
        }
        const size_t equals = field.find('=');
        call.fields[field.substr(0, equals)] = equals == std::string::npos ? "" : field.substr(equals + 1);
    }
    return call;
}

bool IsSdkMethod(const std::string& method) {
    return method != "created" && method != "AddRef" && method != "Release" && method != "QueryInterface";
}

}  // namespace

std::string StandInCall::Field(const std::string& key) const {
    const auto it = fields.find(key);
    return it == fields.end() ? "(missing)" : it->second;
}

ExportConcurrency ConcurrencyOf(const std::vector<StandInCall>& calls) {
    ExportConcurrency concurrency;
    for (const StandInCall& call : calls) {
        if (call.method != "ExportFile") continue;
        ++concurrency.exports;
        concurrency.overlapping += call.Field("overlap") == "1";
        concurrency.mostAtOnce = std::max(concurrency.mostAtOnce, std::atoi(call.Field("concurrent").c_str()));
    }
    return concurrency;
}

HRESULT CallRegistrationExport(const std::wstring& dll, const char* exportName) {
    HMODULE module = LoadLibraryW(dll.c_str());
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    auto call = dlgkit::GetProcAddressAs<HRESULT(WINAPI*)()>(module, exportName);
    const HRESULT hr = call ? call() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
    return hr;
}

SdkStandIn::SdkStandIn(const std::wstring& name, Module module)
    : m_scratch(L"standin-" + name), m_script(m_scratch / L"script.txt"), m_log(m_scratch / L"calls.log") {
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_SCRIPT", m_script.c_str());
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", m_log.c_str());
    // Held for the life of the object, so that the counters read here are
    // those of the copy COM loads into this process.
    if (module == Module::Held) {
        m_module = LoadLibraryW(StandInPath().c_str());
        EXPECT_NE(nullptr, m_module) << "cannot load the SDK stand-in: " << GetLastError();
    }
    SetScript("");
    Register();
}

SdkStandIn::~SdkStandIn() {
    Unregister();
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_SCRIPT", nullptr);
    SetEnvironmentVariableW(L"QUILLET_SDK_STANDIN_LOG", nullptr);
    // Stays loaded: objects of a failed test may still point into it.
}

void SdkStandIn::SetScript(const std::string& text) { WriteFileBytes(m_script, text); }

void SdkStandIn::Register() {
    EXPECT_EQ(S_OK, CallRegistrationExport(StandInPath(), "DllRegisterServer"));
}

void SdkStandIn::Unregister() {
    EXPECT_EQ(S_OK, CallRegistrationExport(StandInPath(), "DllUnregisterServer"));
}

std::string SdkStandIn::LogText() const { return ReadFileBytes(m_log); }

std::vector<StandInCall> CallsInLog(const std::string& text) {
    std::vector<StandInCall> calls;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) calls.push_back(ParseCall(line));
    return calls;
}

std::vector<StandInCall> SdkStandIn::Calls() const { return CallsInLog(LogText()); }

std::vector<StandInCall> SdkStandIn::SdkCalls() const {
    std::vector<StandInCall> calls;
    for (StandInCall& call : Calls())
        if (IsSdkMethod(call.method)) calls.push_back(std::move(call));
    return calls;
}

ExportConcurrency SdkStandIn::Concurrency() const { return ConcurrencyOf(Calls()); }

void SdkStandIn::ClearLog() { DeleteFileW(m_log.c_str()); }

LONG SdkStandIn::LiveObjects() const {
    auto fn = dlgkit::GetProcAddressAs<LONG(WINAPI*)()>(m_module, "StandInLiveObjects");
    return fn ? fn() : -1;
}

LONG SdkStandIn::HeldSinks() const {
    auto fn = dlgkit::GetProcAddressAs<LONG(WINAPI*)()>(m_module, "StandInHeldSinks");
    return fn ? fn() : -1;
}

void SdkStandIn::FireNotification(ULONG code, ULONG id, ULONG change) const {
    auto fn = dlgkit::GetProcAddressAs<void(WINAPI*)(ULONG, ULONG, ULONG)>(m_module, "StandInFireNotification");
    ASSERT_NE(nullptr, fn);
    fn(code, id, change);
}

}  // namespace testing_support
