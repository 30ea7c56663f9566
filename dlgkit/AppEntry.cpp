// The program's entry point: everything happens in the application object.
#include "dlgkit/WinApp.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int) {
    return AfxWinMain(hInstance);
}
