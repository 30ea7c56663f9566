#pragma once
// The machine policy an office sets for every Quillet on a PC:
// HKLM\Software\Policies\Brindlecroft\Quillet, DWORD values, read in both
// registry views.
#include <windows.h>

#include <optional>

inline constexpr wchar_t kPolicyKey[] = L"Software\\Policies\\Brindlecroft\\Quillet";
// 1 turns the start-up version check off.
inline constexpr wchar_t kDisableVersionCheckValue[] = L"DisableVersionCheck";
// Seconds an export may go without headway before its SDK helper is ended.
inline constexpr wchar_t kSdkStallLimitValue[] = L"SdkStallLimit";

// The value, when the policy sets it as a DWORD in either view.
std::optional<DWORD> ReadMachinePolicy(const wchar_t* value);

// The stall limit that the policy sets, or the default when it sets none
// from kMinStallLimitSeconds to kMaxStallLimitSeconds.
DWORD PolicyStallLimitSeconds();
