#include "convert/StopRequest.h"

#include <atomic>

namespace {
// Set from the console's handler thread, read by the converting thread.
std::atomic<bool> g_stopRequested{false};
}  // namespace

void RequestStop() { g_stopRequested = true; }
bool IsStopRequested() { return g_stopRequested; }
