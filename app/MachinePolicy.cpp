#include "app/MachinePolicy.h"

#include "comkit/RegKey.h"
#include "convert/SdkHelper.h"

std::optional<DWORD> ReadMachinePolicy(const wchar_t* value) {
    // A 32-bit program sees the 32-bit view unless it asks; a policy may
    // stand in either, as the tool that wrote it chose.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        comkit::RegKey key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS)
            continue;
        DWORD data = 0;
        DWORD size = sizeof(data);
        if (::RegGetValueW(key.get(), nullptr, value, RRF_RT_REG_DWORD, nullptr, &data, &size) == ERROR_SUCCESS)
            return data;
    }
    return std::nullopt;
}

DWORD PolicyStallLimitSeconds() {
    const std::optional<DWORD> seconds = ReadMachinePolicy(kSdkStallLimitValue);
    if (!seconds || *seconds < kMinStallLimitSeconds || *seconds > kMaxStallLimitSeconds)
        return kDefaultStallLimitSeconds;
    return *seconds;
}
