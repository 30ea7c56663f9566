#pragma once
// A DLL export looked up by name, as the function type the caller knows it to
// have. GetProcAddress hands every export back as one generic type; casting it
// through void (*)() says that the conversion is meant, so that the compiler
// still warns about every other cast between unrelated function types (the
// one that hides a wrong calling convention on 32-bit Windows).
#include <windows.h>

#include <type_traits>

namespace dlgkit {

template <class Fn>
Fn ProcAddressAs(FARPROC address) {
    static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>,
                  "ProcAddressAs takes a function pointer type");
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(address));
}

template <class Fn>
Fn GetProcAddressAs(HMODULE module, const char* name) {
    return ProcAddressAs<Fn>(::GetProcAddress(module, name));
}

}  // namespace dlgkit
