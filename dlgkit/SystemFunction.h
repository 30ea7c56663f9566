#pragma once
// Functions of the system that older Windows versions lack are looked up
// when they are needed, so that the program still starts where they are
// missing.
#include <windows.h>

namespace dlgkit {

// The export name of module (already loaded by the process) as a function
// of type Fn; null when the module or the export is missing. The detour
// through void (*)() is the one cast between function types that compilers
// accept without a warning.
template <class Fn>
Fn SystemFunction(const wchar_t* module, const char* name) {
    HMODULE handle = ::GetModuleHandleW(module);
    if (!handle) return nullptr;
    const FARPROC address = ::GetProcAddress(handle, name);
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
}

}  // namespace dlgkit
