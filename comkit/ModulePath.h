#pragma once
#include <string>

namespace comkit {
// Full file name of this module (the program file, or whatever file a host
// mapped it from); empty when it cannot be read.
std::wstring ModulePath();
}  // namespace comkit
