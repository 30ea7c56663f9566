#pragma once
// What a process holds of the things a long session must not pile up:
// handles, TLS slots and memory. Read from inside the process.
#include <windows.h>

#include <string>

namespace testing_support {

struct ProcessUsage {
    DWORD handles = 0;
    DWORD tlsSlotsFree = 0;   // the slots TlsAlloc can still hand out
    SIZE_T privateBytes = 0;  // committed private memory
    SIZE_T workingSetBytes = 0;

    std::string Describe() const;
};

ProcessUsage CurrentProcessUsage();

}  // namespace testing_support
