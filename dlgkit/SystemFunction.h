#pragma once
// Functions of the system that older Windows versions lack are looked up
// when they are needed, so that the program still starts where they are
// missing.
#include <windows.h>

#include "dlgkit/ProcAddress.h"

namespace dlgkit {

// Export name of a module the process has already loaded (by file name), as
// a function of type Fn; null when the module or the export is missing.
template <class Fn>
Fn SystemFunction(const wchar_t* module, const char* name) {
    HMODULE handle = ::GetModuleHandleW(module);
    return handle ? GetProcAddressAs<Fn>(handle, name) : nullptr;
}

}  // namespace dlgkit
