#pragma once
// Which start of "Quillet -convert <recording>" shows the window for all of
// them. Explorer starts Quillet once per selected recording, quickly one
// after the other: the first start to take the slot becomes the window, and
// every later one hands its recording to that window and ends. The slot is a
// named mutex of the user's session, held by the window's thread for as long
// as the window takes recordings; beside it, a small named mapping tells the
// others which window that is. Nothing is ever found by a window's title.
#include <windows.h>

#include <string>

#include "convert/KernelObject.h"

class HandOverSlot {
public:
    // Opens (or makes) the session's mutex and mapping; takes nothing yet.
    HandOverSlot();
    // Withdraws, if this start still holds the slot.
    ~HandOverSlot();
    HandOverSlot(const HandOverSlot&) = delete;
    HandOverSlot& operator=(const HandOverSlot&) = delete;

    // Hands path to the window of the start that holds the slot, trying
    // again until timeoutMs have passed: while that start is still making
    // its window, or is closing it and another takes over. True when a
    // window has it. False when this start took the slot itself (Held()),
    // or when no window answered in time: then this start shows a window of
    // its own, so that the recording is not lost.
    bool HandOver(const std::wstring& path, DWORD timeoutMs);
    bool Held() const { return m_bHeld; }
    // The window that takes recordings from now on (the slot is held).
    void Publish(HWND window);
    // Takes none any more: forgets the window, then lets the slot go.
    void Withdraw();

private:
    // What the mapping holds; each field written whole, the window last.
    struct Published {
        volatile LONG window;     // the HWND's 32 significant bits, 0 for none
        volatile LONG processId;  // of the window, against a reused handle
    };

    HWND PublishedWindow() const;
    bool TryTake(DWORD waitMs);
    Published* published() const { return static_cast<Published*>(m_view.get()); }

    KernelHandle m_mutex;
    KernelHandle m_mapping;
    MappedView m_view;
    bool m_bHeld = false;
};
