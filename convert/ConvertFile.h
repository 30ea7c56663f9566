#pragma once
#include <string>

#include "convert/ConversionReport.h"
#include "convert/FileRecords.h"
#include "convert/SdkHelper.h"


// True exactly when path ends in ".dss", ".DSS", ".DS2" or ".ds2".
bool IsConvertibleName(const std::wstring& path);

// Converts one recording to WAV through the maker's audio SDK, which runs in
// Quillet's SDK helper. Failures are told to the user here; output.m_sizeMB
// receives the size of what is at the output path afterwards. True exactly
// when this call's export succeeded and its WAV file now stands at the
// output path, where nothing was before. The SDK writes under a name of the
// run's own, and only a finished export becomes the output: nothing partial
// ever stands at the output path. Without a helper, the call starts one of
// its own for this recording.
bool ConvertFile(const SourceFile& source, OutputFile& output);
bool ConvertFile(const SourceFile& source, OutputFile& output, SdkHelper& helper);

enum class ConversionOutcome {
    Converted,      // this call's export became the output
    AlreadyThere,   // something stood at the output path; left untouched
    NotARecording,  // the source's ending is not a recording's
    Failed,         // refused or failed; told through the report
    SdkMissing,     // the SDK cannot be reached; the codec prompt was given
    Stopped,        // the run was told to stop during the export
};

// True when a file or folder stands at path: a WAV file that is never
// overwritten.
bool SomethingExistsAt(const std::wstring& path);

// ConvertFile, telling what goes wrong through report instead of boxes, and
// saying what became of the recording. call carries the run's stop and the
// listener of the SDK's reports. sdkFailed, when given, is set when the
// recording failed in the SDK itself, by an error code or a helper that
// died, where another attempt might fare otherwise; a hang, a stop, a path
// or a publication that failed are not such failures.
ConversionOutcome ConvertRecording(const SourceFile& source, OutputFile& output, ConversionReport& report,
                                   SdkHelper& helper);
ConversionOutcome ConvertRecording(const SourceFile& source, OutputFile& output, ConversionReport& report,
                                   SdkHelper& helper, const ExportCall& call, bool* sdkFailed = nullptr);
