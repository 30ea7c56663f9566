#pragma once
// A run told to stop, from its console (Ctrl+C, Ctrl+Break, the console
// closed) or by the progress dialog's Stop: the export under way is asked to
// stop, and no further recording is started. The run holds one and hands it
// to its SDK helper, which passes it on as a message.
#include <atomic>

class StopRequest {
public:
    StopRequest() = default;
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

    // Safe from any thread, the console's handler thread among them.
    void Request() { m_requested = true; }
    bool IsRequested() const { return m_requested; }
    // A window's next batch starts unstopped.
    void Clear() { m_requested = false; }

private:
    std::atomic<bool> m_requested{false};
};
