#include "tests/harness/ProcessUsage.h"

#include <psapi.h>

#include <vector>

#include "dlgkit/ProcAddress.h"

namespace testing_support {

std::string ProcessUsage::Describe() const {
    return std::to_string(handles) + " handles, " + std::to_string(tlsSlotsFree) + " free TLS slots, " +
           std::to_string(privateBytes / 1024) + " KB private, " + std::to_string(workingSetBytes / 1024) +
           " KB resident";
}

std::string GrowthBeyond(const ProcessUsage& earlier, const ProcessUsage& later, DWORD handleSlack,
                         SIZE_T privateSlack) {
    std::string grew;
    if (later.tlsSlotsFree < earlier.tlsSlotsFree) grew += "TLS slots, ";
    if (later.handles > earlier.handles + handleSlack) grew += "handles, ";
    if (later.privateBytes > earlier.privateBytes + privateSlack) grew += "private memory, ";
    if (grew.empty()) return grew;
    return grew + "from " + earlier.Describe() + " to " + later.Describe();
}

namespace {

// The entries of the system's handle table (information class 16).
struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    void* object;
    ULONG access;
};
struct SystemHandleTable {
    ULONG count;
    SystemHandleEntry entries[1];
};
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
using QuerySystemInformation = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

// Wine answers GetProcessHandleCount with 0; the system's handle table
// counts the same handles there.
DWORD CountHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) return count;
    auto query = dlgkit::GetProcAddressAs<QuerySystemInformation>(GetModuleHandleW(L"ntdll.dll"),
                                                                 "NtQuerySystemInformation");
    if (!query) return 0;
    std::vector<BYTE> buffer(1 << 16);
    LONG status;
    ULONG needed = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           kStatusInfoLengthMismatch)
        buffer.resize(buffer.size() * 2);
    if (status < 0) return 0;
    const auto* table = reinterpret_cast<const SystemHandleTable*>(buffer.data());
    const ULONG self = GetCurrentProcessId();
    for (ULONG i = 0; i < table->count; ++i) count += table->entries[i].ownerPid == self;
    return count;
}

// Committed private memory, region by region (Wine reports no private
// usage of its own).
SIZE_T CommittedPrivateBytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region{};
    for (const BYTE* address = nullptr;
         VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    }
    return total;
}

// Takes every free slot once and gives them all back.
DWORD CountFreeTlsSlots() {
    std::vector<DWORD> taken;
    for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(slot);
    for (DWORD slot : taken) TlsFree(slot);
    return static_cast<DWORD>(taken.size());
}

}  // namespace

ProcessUsage CurrentProcessUsage() {
    ProcessUsage usage;
    usage.handles = CountHandles();
    usage.privateBytes = CommittedPrivateBytes();
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) usage.workingSetBytes = memory.WorkingSetSize;
    usage.tlsSlotsFree = CountFreeTlsSlots();
    return usage;
}

}  // namespace testing_support
