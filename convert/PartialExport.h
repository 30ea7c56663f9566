#pragma once
// The SDK writes each WAV file under a name of the run's own beside the
// output ("memo01.dss.wav.~1A2B3C4D.partial.wav", with the run's export id), and only a finished
// export becomes the output, renamed without replacing anything: a run that
// ends at any moment, by a fault in the SDK, a kill or a power cut, leaves
// the output path as it was. The name keeps the ending ".wav", by which an
// SDK may choose the format it writes.
#include <string>

#include "convert/FileHandle.h"
#include "convert/SdkPaths.h"


// Where the run with this export id has the SDK write the output.
std::wstring PartialExportPath(const std::wstring& outputPath, const std::wstring& exportId);

// Removes the partial files of the output that earlier runs left behind:
// only those whose run has ended and that no one holds open. Nothing else
// in the folder is touched. Each folder is searched once per process, at its
// first conversion.
void RemoveLeftoverPartialExports(const std::wstring& outputPath);

class PartialExport {
public:
    PartialExport(const std::wstring& outputPath, const std::wstring& exportId)
        : m_outputPath(outputPath), m_path(PartialExportPath(outputPath, exportId)) {}
    PartialExport(const PartialExport&) = delete;
    PartialExport& operator=(const PartialExport&) = delete;

    const std::wstring& Path() const { return m_path; }

    // Holds the finished file open, so that no other run's clean-up takes
    // it before it is published.
    void Pin();

    enum class Outcome { Published, OutputTaken, NothingWritten, Failed };
    // Writes the file through to the disk and renames it to the output,
    // unless something stands there by now; a file that does not become the
    // output goes.
    Outcome Publish();
    // Removes what a failed export wrote, unless someone still holds it.
    void Discard();

private:
    std::wstring m_outputPath;
    std::wstring m_path;
    FileHandle m_pin;
};
