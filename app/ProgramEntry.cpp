// The program's entry point: everything happens in the application object,
// unless this start is Quillet's own SDK helper. That is told first, before
// the application registers for restart, and so before anything else: a
// helper shares nothing of start-up, the run record least of all.
#include "convert/SdkHelperMain.h"
#include "dlgkit/WinApp.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int) {
    if (IsSdkHelperStart(GetCommandLineW())) return RunSdkHelper();
    return AfxWinMain(hInstance);
}
