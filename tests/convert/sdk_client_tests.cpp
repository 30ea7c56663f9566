// The SDK client against the stand-in: the entries it builds, when it
// refuses, what device notifications do to its map, and the operations on a
// recording with a missing entry or an over-long path.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comkit/Module.h"
#include "convert/DeviceManagerClient.h"
#include "tests/convert/SdkTesting.h"

using sdk_testing::HexIds;
using sdk_testing::Methods;
using testing_support::SdkStandIn;
using testing_support::StandInCall;

namespace {

struct ConnectCase {
    const char* script;
    std::vector<DWORD> ids;
    bool asksForDefault;
    bool fileLinks;  // the first entry has its file link
};

TEST(DeviceManagerClient, BuildsAnEntryForEveryDeviceOrTheDefaultOne) {
    SdkStandIn standIn(L"client-connect");
    const ConnectCase cases[] = {
        {"devices = 0x1234 0x5678", {0x1234, 0x5678}, false, true},
        {"devices = 0x1234 0x1234", {0x1234, 0x1234}, false, true},
        {"", {kDefaultDeviceId}, true, true},
        {"default_device = no", {}, true, true},
        {"devices = 0x77\nfunctions = button aux1 aux2 aux3", {0x77}, false, false},
    };
    for (const ConnectCase& c : cases) {
        standIn.SetScript(c.script);
        standIn.ClearLog();
        {
            CDeviceManagerClient client;
            ASSERT_TRUE(client.Connect()) << c.script;
            EXPECT_EQ(HexIds(c.ids), HexIds(sdk_testing::Ids(client))) << c.script;
            DeviceEntry* first = client.GetFirstDevice();
            EXPECT_EQ(c.ids.empty(), first == nullptr) << c.script;
            if (first) {
                EXPECT_EQ(c.fileLinks, first->m_pFileLink != nullptr) << c.script;
                EXPECT_TRUE(first->m_pButtonLink && first->m_pButtonLink->m_pButtonObject) << c.script;
                EXPECT_TRUE(first->m_pAuxLink && first->m_pAuxLink->m_pExtra) << c.script;
                EXPECT_TRUE(first->m_pAuxFunction2 && first->m_pAuxFunction3) << c.script;
                if (first->m_pFileLink) {
                    EXPECT_NE(nullptr, first->m_pFileLink->m_pProgressObject) << c.script;
                }
            }
        }
        sdk_testing::ExpectNothingLeft(standIn, c.script);
        const std::vector<std::string> methods = Methods(standIn.SdkCalls());
        const bool askedForDefault = std::find(methods.begin(), methods.end(), "GetDevice") != methods.end();
        EXPECT_EQ(c.asksForDefault, askedForDefault) << c.script << "\n" << standIn.LogText();
    }
}

// Runs on a thread of its own, so that the thread's COM state is known.
void OnFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

TEST(DeviceManagerClient, RefusesWhenTheSdkCannotBeUsedAndUninitialisesComOnce) {
    SdkStandIn standIn(L"client-refuse");
    const char* scripts[] = {"create = 0x8007000E", "enumerator = 0x80004005", nullptr /* unregistered */};
    for (const char* script : scripts) {
        if (script) standIn.SetScript(script);
        else standIn.Unregister();
        for (bool comAlreadyUp : {false, true}) {
            OnFreshThread([&] {
                if (comAlreadyUp) {
                    ASSERT_EQ(S_OK, CoInitialize(nullptr));
                }
                {
                    CDeviceManagerClient client;
                    EXPECT_FALSE(client.Connect()) << (script ? script : "unregistered");
                }
                // S_OK: COM was down again; S_FALSE: it is still up from before.
                const HRESULT again = CoInitialize(nullptr);
                EXPECT_EQ(comAlreadyUp ? S_FALSE : S_OK, again) << (script ? script : "unregistered");
                CoUninitialize();
                if (comAlreadyUp) CoUninitialize();
            });
        }
        sdk_testing::ExpectNothingLeft(standIn, script ? script : "unregistered");
    }
    standIn.Register();
}

struct NotifyCase {
    ULONG code;
    ULONG id;
    ULONG change;  // 1: the manager forgets the device first, 2: it learns it
    std::vector<DWORD> ids;
    int rebuilt;  // index of the entry rebuilt, -1 none
};

TEST(DeviceManagerClient, DeviceNotificationsFromAnSdkThreadChangeTheMap) {
    SdkStandIn standIn(L"client-notify");
    standIn.SetScript("devices = 0x1234 0x5678");
    const NotifyCase cases[] = {
        {1725, 0x1234, 0, {0x1234, 0x5678}, 0},
        {1725, 0x9999, 2, {0x1234, 0x5678, 0x9999}, -1},
        {1725, 0x9999, 0, {0x1234, 0x5678}, -1},
        {1726, 0x5678, 1, {0x1234}, -1},
        {1726, 0x5678, 0, {0x1234, 0x5678}, 1},
        {1726, 0x9999, 2, {0x1234, 0x5678}, -1},
        {1724, 0x1234, 1, {0x1234, 0x5678}, -1},
        {1727, 0x9999, 2, {0x1234, 0x5678}, -1},
    };
    for (const NotifyCase& c : cases) {
        const std::string label = std::to_string(c.code) + " for " + HexIds({c.id});
        {
            CDeviceManagerClient client;
            ASSERT_TRUE(client.Connect());
            std::vector<IFileFunction*> before;
            for (DeviceEntry* e : sdk_testing::Entries(client)) before.push_back(e->m_pFileLink->m_pFunction.get());
            standIn.FireNotification(c.code, c.id, c.change);
            EXPECT_EQ(HexIds(c.ids), HexIds(sdk_testing::Ids(client))) << label;
            const std::vector<DeviceEntry*> after = sdk_testing::Entries(client);
            for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
                ASSERT_TRUE(after[i]->m_pFileLink) << label;
                EXPECT_EQ(static_cast<int>(i) == c.rebuilt, after[i]->m_pFileLink->m_pFunction.get() != before[i])
                    << label << ", entry " << i;
            }
        }
        sdk_testing::ExpectNothingLeft(standIn, label);
    }
}

TEST(DeviceManagerClient, AHeldEntryStaysUntouchedUntilTheHoldGoes) {
    SdkStandIn standIn(L"client-hold");
    standIn.SetScript("devices = 0x1234");
    {
        CDeviceManagerClient client;
        ASSERT_TRUE(client.Connect());
        {
            CDeviceManagerClient::EntryHold hold(client);
            DeviceEntry* entry = client.GetFirstDevice();
            ASSERT_NE(nullptr, entry);
            IFileFunction* function = entry->m_pFileLink->m_pFunction.get();
            standIn.FireNotification(1725, 0x1234);        // would rebuild it
            standIn.FireNotification(1726, 0x1234, 1);     // would remove it
            standIn.FireNotification(1725, 0x9999, 2);     // would add one
            EXPECT_EQ(entry, client.GetFirstDevice());
            ASSERT_TRUE(entry->m_pFileLink);
            EXPECT_EQ(function, entry->m_pFileLink->m_pFunction.get());
            EXPECT_EQ(HexIds({0x1234}), HexIds(sdk_testing::Ids(client)));
        }
        EXPECT_EQ(HexIds({0x9999}), HexIds(sdk_testing::Ids(client)));
    }
    sdk_testing::ExpectNothingLeft(standIn, "hold");
}

TEST(DeviceManagerClient, RecordingOperationsWithoutAnEntryOrWithALongPathCallNothing) {
    SdkStandIn standIn(L"client-ops");
    standIn.SetScript("devices = 0x1234");
    const std::wstring fits = sdk_testing::PathOfLength(standIn.dir(), 260);
    const std::wstring tooLong = sdk_testing::PathOfLength(standIn.dir(), 261);
    {
        CDeviceManagerClient client;
        ASSERT_TRUE(client.Connect());
        standIn.ClearLog();
        ULONG handle = 0;
        PrepareRecording(nullptr);
        EXPECT_FALSE(OpenRecording(nullptr, fits, handle));
        EXPECT_FALSE(QueryRecording(nullptr, handle));
        EXPECT_EQ(kNoDeviceResult, ExportRecording(nullptr, handle, fits, 1));
        CloseRecording(nullptr, handle);
        DeviceEntry* entry = client.GetFirstDevice();
        EXPECT_FALSE(OpenRecording(entry, L"", handle));
        EXPECT_FALSE(OpenRecording(entry, tooLong, handle));
        EXPECT_EQ(kPathTooLongResult, ExportRecording(entry, handle, tooLong, 1));
        EXPECT_EQ("", standIn.LogText());
        // 260 characters still reach the SDK, whole.
        EXPECT_FALSE(OpenRecording(entry, fits, handle));  // no such file
        const std::vector<StandInCall> calls = standIn.SdkCalls();
        ASSERT_EQ(1u, calls.size()) << standIn.LogText();
        EXPECT_EQ("OpenFile", calls[0].method);
        EXPECT_EQ("260", calls[0].Field("length"));
        EXPECT_EQ("0x80040303", calls[0].Field("hr"));
    }
    sdk_testing::ExpectNothingLeft(standIn, "operations");
}

}  // namespace
