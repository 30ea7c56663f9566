/*
 * Looks a policy up in both registry views and turns what it finds into a setting within its
 * range. The two settings at the end hand their policy and limits to one shared check and fall
 * back to a default when it yields nothing. No result is kept, so each call reads the registry
 * afresh.
 */
#include "app/MachinePolicy.h"

#include <optional>

#include "comkit/RegKey.h"
#include "convert/ParallelConversions.h"
#include "convert/SdkHelper.h"

std::vector<DWORD> ReadMachinePolicyDwords(const MachinePolicyValue& policy) {
    std::vector<DWORD> values;
    if (policy.type != REG_DWORD) return values;
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        comkit::RegKey key;
        // A view without the key is passed over, so a value's place in the result does not tell
        // which view it came from.
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS)
            continue;
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (::RegGetValueW(key.get(), nullptr, policy.name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
            values.push_back(value);
    }
    return values;
}

namespace {

// The view read first decides, as for every policy: a value there outside
// the range counts as none, whatever the other view holds.
std::optional<DWORD> PolicyDwordInRange(const MachinePolicyValue& policy, DWORD min, DWORD max) {
    const std::vector<DWORD> values = ReadMachinePolicyDwords(policy);
    if (values.empty()) return std::nullopt;
    const DWORD value = values.front();
    if (value < min || value > max) return std::nullopt;
    return value;
}

}  // namespace

DWORD PolicyStallLimitSeconds() {
    return PolicyDwordInRange(kSdkStallLimitPolicy, kMinStallLimitSeconds, kMaxStallLimitSeconds)
        .value_or(kDefaultStallLimitSeconds);
}

DWORD PolicyParallelConversions() {
    // Unlike value_or, this calls DefaultParallelConversions() only when no usable policy is set.
    const std::optional<DWORD> conversions =
        PolicyDwordInRange(kParallelConversionsPolicy, kMinParallelConversions, kMaxParallelConversions);
    return conversions ? *conversions : DefaultParallelConversions();
}
