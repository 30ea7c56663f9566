// The stand-in is loaded and unloaded as often as its host initialises and
// uninitialises COM. Nothing here keeps it loaded, so every cycle unloads it,
// and each unload must give back what the load took.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "comkit/Apartment.h"
#include "comkit/ComPtr.h"
#include "convert/SdkInterfaces.h"
#include "tests/harness/ProcessUsage.h"
#include "tests/harness/SdkStandIn.h"

using comkit::ComPtr;
using testing_support::CurrentProcessUsage;
using testing_support::GrowthBeyond;
using testing_support::ProcessUsage;
using testing_support::SdkStandIn;

namespace {

constexpr wchar_t kStandInModule[] = L"QuilletSdkStandIn.dll";

// One connection as a client makes it, with an export, in an apartment of
// its own: the stand-in is loaded at the start and unloaded at the end.
void ConvertOnceInOwnApartment(const std::wstring& input, const std::wstring& output) {
    const comkit::ComApartment apartment;
    ComPtr<IDeviceManager> manager;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SdkDeviceManager, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceManager,
                                     manager.ReceiveVoid()));
    ComPtr<IDeviceEnumerator> devices;
    ASSERT_EQ(S_OK, manager->GetDeviceEnumerator(devices.Receive()));
    ComPtr<IDevice> device;
    ASSERT_EQ(S_OK, devices->NextDevice(device.Receive()));
    ComPtr<IFileFunction> file;
    ASSERT_EQ(S_OK, device->GetFunction(&IID_IFileFunction, reinterpret_cast<IUnknown**>(file.Receive())));
    BSTR source = SysAllocString(input.c_str()), target = SysAllocString(output.c_str());
    ULONG handle = 0;
    EXPECT_EQ(S_OK, file->OpenFile(source, &handle));
    EXPECT_EQ(S_OK, file->ExportFile(handle, target, 0, 1, nullptr));
    file->CloseFile(handle);
    SysFreeString(source);
    SysFreeString(target);
    DeleteFileW(output.c_str());
}

}  // namespace

TEST(SdkStandInUnload, EachUnloadGivesBackItsHandlesTlsSlotAndMemory) {
    constexpr int kCycles = 40;
    SdkStandIn standIn(L"unload", SdkStandIn::Module::LeftToCom);
    // Every path the stand-in has: the script, the log, a notification
    // thread of its own, the placeholder WAV file.
    standIn.SetScript("devices = 0x1234\nnotify_during_export = 1725:0x9999:new\nprogress = 2\n");
    const std::wstring input = standIn.dir() + L"\\memo.dss", output = input + L".wav";
    testing_support::WriteFileBytes(input, std::string("\x02" "dss", 4) + std::string(100, '\x11'));

    standIn.ClearLog();  // registering the stand-in loaded and unloaded it once
    ProcessUsage afterFirst;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        ConvertOnceInOwnApartment(input, output);
        ASSERT_EQ(nullptr, GetModuleHandleW(kStandInModule)) << "cycle " << cycle << ": still loaded";
        if (cycle == 1) afterFirst = CurrentProcessUsage();
    }
    EXPECT_EQ("", GrowthBeyond(afterFirst, CurrentProcessUsage(), 2, 256 * 1024))
        << "between the first cycle and the " << kCycles << "th";

    // The log was written all along: the cycles really reached the stand-in.
    size_t unloads = 0;
    for (const auto& call : standIn.Calls()) unloads += call.method == "unloaded";
    EXPECT_EQ(static_cast<size_t>(kCycles), unloads);
}
