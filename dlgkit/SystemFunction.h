#pragma once
// Functions of the system that older Windows versions lack are looked up
// when they are needed, so that the program still starts where they are
// missing.
#include <windows.h>

namespace dlgkit {

// Export name of module as a function of type Fn; null when it is missing.
// The detour through void (*)() is the one cast between function types that
// compilers accept without a warning.
template <class Fn>
Fn ExportedFunction(HMODULE module, const char* name) {
    if (!module) return nullptr;
    const FARPROC address = ::GetProcAddress(module, name);
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
}

// The same for a module the process has already loaded, by file name.
template <class Fn>
Fn SystemFunction(const wchar_t* module, const char* name) {
    return ExportedFunction<Fn>(::GetModuleHandleW(module), name);
}

}  // namespace dlgkit
