#pragma once
#include <windows.h>

// A re-entrant lock: the owning thread may take it again.
class CCriticalSection {
public:
    CCriticalSection() { InitializeCriticalSection(&m_sect); }
    virtual ~CCriticalSection() { DeleteCriticalSection(&m_sect); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    BOOL Lock() { EnterCriticalSection(&m_sect); return TRUE; }
    BOOL Unlock() { LeaveCriticalSection(&m_sect); return TRUE; }

private:
    CRITICAL_SECTION m_sect;
};

// Holds a CCriticalSection for one scope.
class CSingleLock {
public:
    explicit CSingleLock(CCriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~CSingleLock() { m_section.Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

private:
    CCriticalSection& m_section;
};
