#pragma once
// A run that is told to stop from outside (Ctrl+C, Ctrl+Break, its console
// closed): the export under way is asked to stop at the SDK's next progress
// report, and no further recording is started. Nothing else sets it, so in
// the window every export runs to its end.

void RequestStop();
bool IsStopRequested();
