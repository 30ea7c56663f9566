/*
 * Turns the SDK's progress reports on a file operation into calls to two installed functions, and
 * answers with the cancel code when the first of them asks for it.
 */
#include "sdkevents/FileProgressNotification.h"

#include <iterator>

namespace {

constexpr comkit::DispatchMethod kMethods[] = {
    {1, 2, {VT_I8, VT_I8},
     [](IDispatch* itf, VARIANT* const* a) {
         return static_cast<IOLDMFileProgressNotification*>(itf)->OnProgressNotify(V_UI8(a[0]), V_UI8(a[1]));
     }},
};

constexpr comkit::DispatchName kNames[] = {
    {L"totalFileSize", 0},
    {L"totalBytesTransferred", 1},
    {L"OnProgressNotify", 1},
};

}  // namespace

extern const comkit::DispatchTable kFileProgressNotificationDispatch = {
    &IID_IOLDMFileProgressNotification, kMethods, std::size(kMethods), kNames, std::size(kNames), 2,
};

STDMETHODIMP COLDMFileProgressNotification::OnProgressNotify(ULONGLONG totalFileSize,
                                                             ULONGLONG totalBytesTransferred) {
    // Without a cancel query the progress function is not called either, so installing
    // m_pfnProgress alone has no effect.
    if (!m_pfnCancelQuery) return S_OK;
    // Asked first, so a report that gets cancelled does not reach m_pfnProgress.
    if (m_pfnCancelQuery(m_pUserData)) return kCancelOperationResult;
    if (m_pfnProgress) m_pfnProgress(totalFileSize, totalBytesTransferred, m_pUserData);
    return S_OK;
}
