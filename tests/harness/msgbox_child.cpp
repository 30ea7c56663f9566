// Shows one message box: msgbox_child <type in hex> <text>; the exit code is
// the button that closed it.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 100;
    const UINT type = static_cast<UINT>(wcstoul(argv[1], nullptr, 16));
    return MessageBoxW(nullptr, argv[2], L"Child box", type);
}
