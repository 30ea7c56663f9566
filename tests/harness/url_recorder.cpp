// Stands in for a web browser in tests: appends each argument it is given,
// one per line in UTF-8, to the file named by QUILLET_URL_RECORD.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/harness/TestPaths.h"

int wmain(int argc, wchar_t** argv) {
    wchar_t recordFile[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"QUILLET_URL_RECORD", recordFile, MAX_PATH)) return 2;
    FILE* out = _wfopen(recordFile, L"ab");
    if (!out) return 3;
    for (int i = 1; i < argc; ++i) {
        const std::string line = testing_support::Utf8(argv[i]) + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
    return 0;
}
