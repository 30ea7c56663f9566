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
#include <utility>

// The one owner of a kernel object's handle or a mapped view (null for
// none), released by Release.
template <class T, auto Release>
class UniqueKernelObject {
public:
    UniqueKernelObject() = default;
    explicit UniqueKernelObject(T object) : m_object(object) {}
    ~UniqueKernelObject() { Reset(); }
    UniqueKernelObject(UniqueKernelObject&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    UniqueKernelObject& operator=(UniqueKernelObject&& other) noexcept {
        if (this != &other) {
            Reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    UniqueKernelObject(const UniqueKernelObject&) = delete;
    UniqueKernelObject& operator=(const UniqueKernelObject&) = delete;

    T get() const { return m_object; }

private:
    void Reset() {
        if (m_object) Release(std::exchange(m_object, nullptr));
    }

    T m_object = nullptr;
};
using KernelHandle = UniqueKernelObject<HANDLE, &::CloseHandle>;
using MappedView = UniqueKernelObject<void*, &::UnmapViewOfFile>;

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
