#pragma once
// Window wrapper: holds the HWND it is attached to.
#include <windows.h>

#include "dlgkit/Object.h"

class CWnd : public CObject {
public:
    CWnd() = default;
    ~CWnd() override = default;

    HWND GetSafeHwnd() const { return m_hWnd; }

    HWND m_hWnd = nullptr;
};
