#pragma once
// The SDK takes paths of at most 260 characters, and Quillet has it write
// each WAV file under a longer name first (PartialExport.h). Quillet refuses
// a recording whose paths do not fit before anything starts, and its SDK
// helper takes no request with such a path.
#include <cstddef>
#include <string>

// Every path handed to the SDK is copied into a buffer of this many wide
// characters: at most 260 characters and the terminator.
constexpr size_t kSdkPathCapacity = 261;
// How many characters the partial file's path adds to the output's.
constexpr size_t kPartialExportSuffixLength = 22;
// The longest output path whose partial file the SDK still takes.
constexpr size_t kLongestOutputPathForSdk = kSdkPathCapacity - 1 - kPartialExportSuffixLength;

// True when path does not fit kSdkPathCapacity.
inline bool IsPathTooLongForSdk(const std::wstring& path) { return path.size() >= kSdkPathCapacity; }
// True when the partial file of this output would not fit.
inline bool IsOutputPathTooLongForSdk(const std::wstring& outputPath) {
    return outputPath.size() > kLongestOutputPathForSdk;
}
