#include "comkit/ModulePath.h"

#include <windows.h>

#include "comkit/Module.h"

// The linker places this at the module's own base address.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace comkit {

HMODULE ModuleHandle() {
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(ModuleHandle(), &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace comkit
