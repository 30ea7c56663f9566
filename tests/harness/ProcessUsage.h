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

// Empty when later holds no more TLS slots than earlier, at most
// handleSlack more handles and privateSlack more bytes of private memory;
// otherwise says what grew, with both readings.
std::string GrowthBeyond(const ProcessUsage& earlier, const ProcessUsage& later, DWORD handleSlack,
                         SIZE_T privateSlack);

}  // namespace testing_support
