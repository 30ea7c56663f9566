#pragma once
// The maker's SDK decodes inside this process, and a decoder that faults on
// a damaged recording ends it. So while the SDK holds a recording, a small
// record under the user's local application data names it, held open by
// the run that wrote it: a record that nobody holds is one whose run ended
// before it could remove it, and the next start with a window tells the user
// which recording that was.
#include <string>

#include "convert/FileHandle.h"

class ExportRecord {
public:
    // Records that recordingPath is about to go to the SDK, under a new id
    // that no other record has. When no record can be written the id is
    // still new, and the conversion goes on untold.
    static ExportRecord Begin(const std::wstring& recordingPath);

    ~ExportRecord() { End(); }
    ExportRecord(ExportRecord&&) noexcept = default;
    ExportRecord& operator=(ExportRecord&&) = delete;
    ExportRecord(const ExportRecord&) = delete;
    ExportRecord& operator=(const ExportRecord&) = delete;

    // Eight hexadecimal digits.
    const std::wstring& Id() const { return m_id; }
    // Removes the record: the SDK gave the recording back.
    void End();

private:
    ExportRecord(std::wstring id, FileHandle file) : m_id(std::move(id)), m_file(std::move(file)) {}

    std::wstring m_id;
    FileHandle m_file;
};

// True for the eight upper-case hexadecimal digits of an export id.
bool IsExportId(const std::wstring& text);
// The folder of the records; empty when the user has no local application
// data folder.
const std::wstring& ExportRecordsFolder();
// True while a running conversion holds the record of id.
bool IsExportRecordHeld(const std::wstring& id);
// One box for each record that no running conversion holds, naming its
// recording; each record goes once its box is answered.
void TellAboutInterruptedExports();
