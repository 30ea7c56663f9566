#include "app/MachinePolicy.h"

#include "comkit/RegKey.h"
#include "convert/SdkHelper.h"

std::vector<DWORD> ReadMachinePolicyDwords(const MachinePolicyValue& policy) {
    std::vector<DWORD> values;
    if (policy.type != REG_DWORD) return values;
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        comkit::RegKey key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS)
            continue;
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (::RegGetValueW(key.get(), nullptr, policy.name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
            values.push_back(value);
    }
    return values;
}

DWORD PolicyStallLimitSeconds() {
    const std::vector<DWORD> values = ReadMachinePolicyDwords(kSdkStallLimitPolicy);
    if (values.empty()) return kDefaultStallLimitSeconds;
    // The view read first decides, as for every policy.
    const DWORD seconds = values.front();
    return seconds < kMinStallLimitSeconds || seconds > kMaxStallLimitSeconds ? kDefaultStallLimitSeconds : seconds;
}
