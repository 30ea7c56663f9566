#include "convert/ParallelConversions.h"

#include <algorithm>

DWORD DefaultParallelConversions() {
    // GetSystemInfo would count the processors of this process's group
    // only, and at most 32 for a 32-bit process on 64-bit Windows. A count
    // that fails (0) still leaves one conversion at a time.
    const DWORD processors = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return std::clamp(processors, kMinParallelConversions, kMaxDefaultParallelConversions);
}
