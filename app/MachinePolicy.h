#pragma once
#include <windows.h>

#include <vector>

// An office sets Quillet's machine policies by Group Policy, with the
// administrative template in package/policy, or with any tool that writes
// the registry: values under this key of HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Brindlecroft\\Quillet";

// One value Quillet reads under kPolicyKey. Each is a MachinePolicyValue
// constant, and nothing reads the key but ReadMachinePolicyDwords: the
// template test finds every such constant in the sources and holds the
// template against them, so that no policy goes undescribed.
struct MachinePolicyValue {
    const wchar_t* name;
    DWORD type;
};

// The DWORD values the machine holds for a policy of type REG_DWORD, the
// 64-bit registry view's first: a 32-bit program sees only the 32-bit view
// unless it asks, and the tool that wrote the value may have chosen either.
// A value of another type counts as none.
std::vector<DWORD> ReadMachinePolicyDwords(const MachinePolicyValue& policy);

// Seconds an export may go without headway before its SDK helper is ended.
inline constexpr MachinePolicyValue kSdkStallLimitPolicy{L"SdkStallLimit", REG_DWORD};

// The stall limit that the policy sets, or the default when it sets none
// from kMinStallLimitSeconds to kMaxStallLimitSeconds.
DWORD PolicyStallLimitSeconds();

// How many recordings a batch or run converts at once, each in an SDK
// helper of its own.
inline constexpr MachinePolicyValue kParallelConversionsPolicy{L"ParallelConversions", REG_DWORD};

// The number that the policy sets, or DefaultParallelConversions() when it
// sets none from kMinParallelConversions to kMaxParallelConversions.
DWORD PolicyParallelConversions();
