/*
 * Turns the SDK's button events into window messages for an owner, and makes the same method
 * callable through IDispatch. A late-bound call goes by way of kNames and kMethods to
 * OnButtonChange, which filters the code before posting it.
 */
#include "sdkevents/ButtonNotification.h"

#include <iterator>

namespace {

constexpr comkit::DispatchMethod kMethods[] = {
    {1, 3, {VT_I4, VT_I4, VT_I4},
     [](IDispatch* itf, VARIANT* const* a) {
         return static_cast<IOLDMButtonNotification*>(itf)->OnButtonChange(V_UI4(a[0]), V_UI4(a[1]),
                                                                             V_UI4(a[2]));
     }},
};

constexpr comkit::DispatchName kNames[] = {
    {L"Param1", 0},
    {L"Param2", 1},
    {L"Param3", 2},
    {L"OnButtonChange", 1},
};

// The SDK's button codes that an owner hears about.
constexpr ULONG kButtonCodes[] = {
    1528, 1529, 1530, 1531, 1532, 1533, 1535, 1538, 1539, 1540, 1541, 1542, 1543, 1544,
    1545, 1546, 1547, 1549, 1550, 1551, 1552, 1553, 1554, 1555, 1556, 1557, 1558,
};

bool IsButtonCode(ULONG code) {
    // The codes have gaps, so a range test would not do: 1534, 1536, 1537 and 1548 lie between
    // 1528 and 1558 but are not listed.
    for (ULONG known : kButtonCodes) {
        if (known == code) return true;
    }
    return false;
}

}  // namespace

extern const comkit::DispatchTable kButtonNotificationDispatch = {
    &IID_IOLDMButtonNotification, kMethods, std::size(kMethods), kNames, std::size(kNames), 3,
};

STDMETHODIMP COLDMButtonNotification::OnButtonChange(ULONG Param1, ULONG Param2, ULONG) {
    if (m_pOwner && IsButtonCode(Param1)) {
        PostMessageW(m_pOwner->NotifyWindow(), kButtonNotifyMessage, static_cast<WPARAM>(Param1),
                     static_cast<LPARAM>(Param2));
    }
    return S_OK;
}
