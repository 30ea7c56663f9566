#pragma once
#include <windows.h>

namespace comkit {

// Owns one open registry key.
class RegKey {
public:
    RegKey() = default;
    ~RegKey() {
        if (m_h) RegCloseKey(m_h);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    HKEY* Receive() { return &m_h; }
    HKEY get() const { return m_h; }

private:
    HKEY m_h = nullptr;
};

}  // namespace comkit
