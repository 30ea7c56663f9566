#pragma once
class CWinApp;

// Window mode: runs the main dialog modally as the application's main window
// and returns when it closes.
void RunMainWindow(CWinApp& app);
