#pragma once
// A progress bar whose position can be set without it drawing itself before
// the call returns. The progress control repaints at once on every new
// position, which under Wine costs several times what a batch spends on a
// short recording; a screen cannot show more than one position a frame.
#include "dlgkit/Controls.h"

class PacedProgressCtrl : public CProgressCtrl {
public:
    // Sets the position at once and draws the bar about a frame later, once
    // for every position set within that frame. From a thread other than
    // the bar's own, the position is set and drawn as by SetPos.
    void SetPosDrawnLater(int nPos);

protected:
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()

private:
    bool m_bHoldDrawing = false;
    bool m_bRedrawDue = false;
};
