#pragma once
// How far one export has come, from the SDK's own report: transferred over
// total, held to 0..1. The SDK's figures are not trusted to be sane: a total
// of 0 tells nothing, and more transferred than the total counts as all of it.
#include <optional>

#include "convert/SdkChannel.h"

inline std::optional<double> ExportShare(const ExportProgress& progress) {
    if (progress.total == 0) return std::nullopt;
    if (progress.transferred >= progress.total) return 1.0;
    return static_cast<double>(progress.transferred) / static_cast<double>(progress.total);
}
