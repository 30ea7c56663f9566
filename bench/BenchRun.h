#pragma once
// What every benchmark program takes on its command line besides the parts
// it names: "--smoke" runs its smallest part once, so that a test can show
// that it still runs to its end on the build at hand. Its figures mean
// nothing then.
#include <cstring>

namespace bench {

constexpr char kSmokeSwitch[] = "--smoke";

inline bool IsSmokeRun(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], kSmokeSwitch) == 0) return true;
    return false;
}

// count in a full run, 1 in a smoke run.
inline int Rounds(bool smoke, int count) { return smoke ? 1 : count; }

}  // namespace bench
