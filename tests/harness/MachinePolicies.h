#pragma once
// Quillet's machine policies in the test prefix, which holds
// ParallelConversions = 1 for every test (prepare-prefix.sh): a test that
// changes them puts back what it found.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The values under Quillet's policy key, in both registry views, as they
// are when the object is made; put back as they were when it goes, whatever
// the test did to the key meanwhile.
class SavedMachinePolicies {
public:
    SavedMachinePolicies();
    ~SavedMachinePolicies();
    SavedMachinePolicies(const SavedMachinePolicies&) = delete;
    SavedMachinePolicies& operator=(const SavedMachinePolicies&) = delete;

private:
    struct Value {
        REGSAM view;
        std::wstring name;
        DWORD type;
        std::vector<BYTE> data;
    };
    std::vector<Value> m_values;
};

// One policy value, a DWORD in both views or none when value is empty,
// while the object lives.
class PolicyOverride {
public:
    PolicyOverride(const wchar_t* name, std::optional<DWORD> value);
    ~PolicyOverride() = default;
    PolicyOverride(const PolicyOverride&) = delete;
    PolicyOverride& operator=(const PolicyOverride&) = delete;

private:
    SavedMachinePolicies m_saved;
};

}  // namespace testing_support
