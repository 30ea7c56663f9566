#include "ui/MainWindow.h"

// The main dialog has not landed yet: window mode ends at once.
void RunMainWindow(CWinApp&) {}
