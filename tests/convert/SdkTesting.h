// Helpers shared by the tests that convert through the SDK stand-in.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comkit/Module.h"
#include "convert/ConvertFile.h"
#include "convert/DeviceManagerClient.h"
#include "tests/harness/SdkStandIn.h"

namespace sdk_testing {

inline const char* OutcomeName(ConversionOutcome outcome) {
    switch (outcome) {
    case ConversionOutcome::Converted: return "converted";
    case ConversionOutcome::AlreadyThere: return "already there";
    case ConversionOutcome::NotARecording: return "not a recording";
    case ConversionOutcome::Failed: return "failed";
    case ConversionOutcome::SdkMissing: return "SDK missing";
    case ConversionOutcome::Stopped: return "stopped";
    }
    return "?";
}

inline std::string HexIds(const std::vector<DWORD>& ids) {
    std::string text;
    for (DWORD id : ids) {
        char hex[16];
        snprintf(hex, sizeof hex, "%s0x%lX", text.empty() ? "" : " ", static_cast<unsigned long>(id));
        text += hex;
    }
    return "{" + text + "}";
}

inline std::vector<DWORD> Ids(CDeviceManagerClient& client) {
    std::vector<DWORD> ids;
    for (const auto& device : client.Devices()) ids.push_back(device.first);
    return ids;
}

inline std::vector<DeviceEntry*> Entries(CDeviceManagerClient& client) {
    std::vector<DeviceEntry*> entries;
    for (const auto& device : client.Devices()) entries.push_back(device.second);
    return entries;
}

inline std::vector<std::string> Methods(const std::vector<testing_support::StandInCall>& calls) {
    std::vector<std::string> methods;
    for (const auto& call : calls) methods.push_back(call.method);
    return methods;
}

inline std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// Every stand-in object and every sink of ours released; nothing called at a
// position the SDK does not serve, nor on an object already released.
inline void ExpectNothingLeft(const testing_support::SdkStandIn& standIn, const std::string& label) {
    EXPECT_EQ(0, standIn.LiveObjects()) << label << "\n" << standIn.LogText();
    EXPECT_EQ(0, standIn.HeldSinks()) << label;
    EXPECT_EQ(0, comkit::CurrentModule().GetLockCount()) << label << ": sinks of ours still alive";
    for (const auto& call : standIn.Calls())
        EXPECT_TRUE(!call.afterRelease && call.method != "UNEXPECTED") << label << ": " << call.line;
}

// The same for conversions in the SDK helper, read from the stand-in's log
// once the helper has ended: when the stand-in was unloaded there, no object
// of its own was alive and it held no sink of ours.
inline void ExpectNothingLeftInHelper(const testing_support::SdkStandIn& standIn, const std::string& label) {
    int unloaded = 0;
    for (const auto& call : standIn.Calls()) {
        EXPECT_TRUE(!call.afterRelease && call.method != "UNEXPECTED") << label << ": " << call.line;
        if (call.method != "unloaded") continue;
        ++unloaded;
        EXPECT_EQ("0", call.Field("live")) << label << "\n" << standIn.LogText();
        EXPECT_EQ("0", call.Field("sinks")) << label;
    }
    EXPECT_LE(1, unloaded) << label << ": the helper did not end\n" << standIn.LogText();
}

// A path in dir of exactly length characters, ending in ".dss".
inline std::wstring PathOfLength(const std::wstring& dir, size_t length) {
    const std::wstring start = dir + L"\\";
    return start + std::wstring(length - start.size() - 4, L'n') + L".dss";
}

// The SDK is handed a file of the run's own beside the output,
// "<output>.~<8 hex digits>.partial.wav", never the output itself; target is
// the logged field, in quotes.
inline void ExpectPartialExportTarget(const std::string& target, const std::string& output) {
    const std::string prefix = "\"" + output + ".~", ending = ".partial.wav\"";
    EXPECT_EQ(prefix.size() + 8 + ending.size(), target.size()) << target;
    EXPECT_EQ(0u, target.find(prefix)) << target;
    EXPECT_EQ(target.size() - ending.size(), target.rfind(ending)) << target;
}

}  // namespace sdk_testing
