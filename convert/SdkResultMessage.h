#pragma once
#include <windows.h>
#include <string>

// The text shown for an SDK result code: one leading space, two trailing.
std::wstring SdkResultMessage(HRESULT code);
