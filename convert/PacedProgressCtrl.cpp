#include "convert/PacedProgressCtrl.h"

namespace {

// Well clear of the identifiers the control may use for its own animation.
constexpr UINT_PTR kRedrawTimerId = 0x5142;
constexpr UINT kRedrawDelayMs = 15;

}  // namespace

BEGIN_MESSAGE_MAP(PacedProgressCtrl, CProgressCtrl)
    ON_WM_PAINT()
    ON_WM_TIMER()
END_MESSAGE_MAP()

void PacedProgressCtrl::SetPosDrawnLater(int nPos) {
    if (::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId()) {
        SetPos(nPos);
        return;
    }
    m_bHoldDrawing = true;
    SetPos(nPos);
    m_bHoldDrawing = false;
    if (m_bRedrawDue) return;
    m_bRedrawDue = SetTimer(kRedrawTimerId, kRedrawDelayMs) != 0;
    if (!m_bRedrawDue) Invalidate();
}

void PacedProgressCtrl::OnPaint() {
    if (!m_bHoldDrawing) {
        Default();
        return;
    }
    // The whole bar is drawn when the timer comes due.
    ::ValidateRect(m_hWnd, nullptr);
}

void PacedProgressCtrl::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kRedrawTimerId) {
        Default();
        return;
    }
    KillTimer(kRedrawTimerId);
    m_bRedrawDue = false;
    Invalidate();
}
