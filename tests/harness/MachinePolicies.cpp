#include "tests/harness/MachinePolicies.h"

#include "app/MachinePolicy.h"
#include "comkit/RegKey.h"

namespace testing_support {

namespace {

constexpr REGSAM kViews[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

void RemoveValueInAllViews(const wchar_t* name) {
    for (REGSAM view : kViews) {
        comkit::RegKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_SET_VALUE | view, key.Receive()) == ERROR_SUCCESS)
            RegDeleteValueW(key.get(), name);
    }
}

}  // namespace

SavedMachinePolicies::SavedMachinePolicies() {
    for (REGSAM view : kViews) {
        comkit::RegKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_READ | view, key.Receive()) != ERROR_SUCCESS)
            continue;
        for (DWORD index = 0;; ++index) {
            wchar_t name[256];
            DWORD nameLength = 256, type = 0, size = 0;
            if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
                break;
            Value value{view, name, type, std::vector<BYTE>(size)};
            nameLength = 256;
            if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, value.data.data(), &size) ==
                ERROR_SUCCESS)
                m_values.push_back(value);
        }
    }
}

SavedMachinePolicies::~SavedMachinePolicies() {
    for (const Value& value : m_values) {
        comkit::RegKey key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_WRITE | value.view, nullptr,
                            key.Receive(), nullptr) != ERROR_SUCCESS)
            continue;
        RegSetValueExW(key.get(), value.name.c_str(), 0, value.type, value.data.data(),
                       static_cast<DWORD>(value.data.size()));
    }
}

PolicyOverride::PolicyOverride(const wchar_t* name, std::optional<DWORD> value) {
    RemoveValueInAllViews(name);
    if (!value) return;
    for (REGSAM view : kViews) {
        comkit::RegKey key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_WRITE | view, nullptr,
                            key.Receive(), nullptr) == ERROR_SUCCESS)
            RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof(DWORD));
    }
}

}  // namespace testing_support
