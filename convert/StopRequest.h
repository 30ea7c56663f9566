#pragma once
// A run told to stop from outside (Ctrl+C, Ctrl+Break, its console closed):
// the export under way is asked to stop, and no further recording is
// started. The run holds one and hands it to its SDK helper, which passes it
// on as a message; nothing in the window stops, so there every export runs
// to its end.
#include <atomic>

class StopRequest {
public:
    StopRequest() = default;
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Safe from any thread, the console's handler thread among them.
    void Request() { m_requested = true; }
    bool IsRequested() const { return m_requested; }

private:
    std::atomic<bool> m_requested{false};
};
