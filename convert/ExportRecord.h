#pragma once
// Each running Quillet keeps a small record under the user's local
// application data, held open for as long as the process lives, and while
// its SDK helper holds a recording the record names it. The helper's own end
// is told at once and leaves the record naming nothing; a record that nobody
// holds and that still names a recording is one whose Quillet itself ended
// mid-export (a fault of its own, a kill, a power cut): the next start with
// a window tells the user which recording that was.
#include <cstddef>
#include <functional>
#include <string>

// Names the recording in this process's record for the life of the object:
// from before the SDK opens it until its export returns. Each recording
// under way has a slot of its own in the record; a record that names several
// tells of each.
class ExportRecord {
public:
    explicit ExportRecord(const std::wstring& recordingPath);
    ~ExportRecord() { End(); }
    ExportRecord(const ExportRecord&) = delete;
    ExportRecord& operator=(const ExportRecord&) = delete;

    // The SDK gave the recording back: the record names nothing again.
    void End();

private:
    bool m_named = false;
    size_t m_slot = 0;
};

// This process's export id, eight upper-case hexadecimal digits that no
// other running Quillet has: its record's name, and part of the name of every
// file its exports write.
const std::wstring& ThisRunsExportId();
// True for the eight upper-case hexadecimal digits of an export id.
bool IsExportId(const std::wstring& text);
// The folder of the records; empty when the user has no local application
// data folder.
const std::wstring& ExportRecordsFolder();
// True while a running Quillet holds the record of id.
bool IsExportRecordHeld(const std::wstring& id);
// One box for each record that no running Quillet holds and that names a
// recording; each such record goes once its box is answered, and one that
// names nothing goes at once.
void TellAboutInterruptedExports();
// The same told through tell, with the recording's path and the box's text;
// a record stays for a later start when tell answers false.
using InterruptedExportTeller = std::function<bool(const std::wstring& recordingPath, const std::wstring& text)>;
void TellAboutInterruptedExports(const InterruptedExportTeller& tell);
