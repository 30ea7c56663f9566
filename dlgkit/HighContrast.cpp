#include "dlgkit/HighContrast.h"

#include <uxtheme.h>

#include <atomic>

namespace dlgkit {

namespace {
std::atomic<HighContrastQuery> g_testQuery{nullptr};

bool SystemHighContrast() {
    HIGHCONTRASTW setting{};
    setting.cbSize = sizeof(setting);
    if (!::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(setting), &setting, 0)) return false;
    return (setting.dwFlags & HCF_HIGHCONTRASTON) != 0;
}
}  // namespace

bool IsHighContrastOn() {
    const HighContrastQuery query = g_testQuery.load();
    return query ? query() : SystemHighContrast();
}

void SetHighContrastQueryForTesting(HighContrastQuery query) { g_testQuery.store(query); }

void DrawWithoutVisualStyle(HWND control, bool plain) {
    if (control) ::SetWindowTheme(control, plain ? L" " : nullptr, plain ? L" " : nullptr);
}

}  // namespace dlgkit
