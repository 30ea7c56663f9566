#include "convert/ExportRecord.h"

#include <objbase.h>
#include <shlobj.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "convert/FileHandle.h"
#include "dlgkit/MessageBox.h"

namespace {

constexpr wchar_t kRecordEnding[] = L".export";
// A record is one path; anything larger is not one of ours.
constexpr DWORD kMaxRecordBytes = 2 * 32768;
constexpr int kIdAttempts = 16;

std::wstring LocalAppDataFolder() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path))) folder = path;
    ::CoTaskMemFree(path);
    return folder;
}

// Empty when there is no folder for records.
std::wstring RecordPath(const std::wstring& id) {
    const std::wstring& folder = ExportRecordsFolder();
    return folder.empty() ? std::wstring() : folder + L"\\" + id + kRecordEnding;
}

// Random, so that runs started at once, in this session or another, pick
// different ids.
std::wstring NewExportId() {
    GUID guid{};
    ::CoCreateGuid(&guid);
    wchar_t id[9] = {};
    swprintf(id, 9, L"%08lX", static_cast<unsigned long>(guid.Data1));
    return id;
}

void MakeRecordsFolder() {
    const std::wstring& folder = ExportRecordsFolder();
    ::CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr);
    ::CreateDirectoryW(folder.c_str(), nullptr);
}

// Held without sharing deletion, which is what tells others the run lives.
FileHandle CreateRecordFile(const std::wstring& id) {
    const std::wstring path = RecordPath(id);
    if (path.empty()) return FileHandle();
    auto create = [&] {
        return FileHandle(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    FileHandle file = create();
    if (!file.IsOpen() && ::GetLastError() == ERROR_PATH_NOT_FOUND) {
        MakeRecordsFolder();
        file = create();
    }
    return file;
}

// The record of this process: made at its first conversion under an id that
// no other record has, rewritten for every recording, removed when the
// process ends normally. Rewriting one open file costs a conversion far less
// than creating and removing one each time.
class RunRecord {
public:
    static RunRecord& Instance() {
        static RunRecord record;
        return record;
    }
    ~RunRecord() {
        if (m_file.IsOpen()) MarkForDeletion(m_file);
    }
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    const std::wstring& Id() const { return m_id; }

    // The record names text afterwards, or nothing when text is empty. One
    // write at the start of the file, ended by a null character: no seek, no
    // truncation, each a further request under Wine. Whatever stands after
    // the null character is left over from a longer name before.
    void Write(const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_file.IsOpen()) return;
        const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        OVERLAPPED atStart{};
        DWORD written = 0;
        ::WriteFile(m_file.Get(), text.c_str(), bytes, &written, &atStart);
    }

private:
    RunRecord() {
        for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
            m_id = NewExportId();
            m_file = CreateRecordFile(m_id);
            if (m_file.IsOpen() || ::GetLastError() != ERROR_FILE_EXISTS) return;
        }
    }

    std::mutex m_mutex;
    std::wstring m_id;
    FileHandle m_file;
};

// The recording a record names: its text up to the first null character;
// empty when it names none or is not a record.
std::wstring ReadRecording(const FileHandle& file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxRecordBytes ||
        size.QuadPart % sizeof(wchar_t) != 0)
        return {};
    std::wstring text(static_cast<size_t>(size.QuadPart) / sizeof(wchar_t), L'\0');
    DWORD read = 0;
    if (!::ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr) ||
        read != text.size() * sizeof(wchar_t))
        return {};
    return text.substr(0, text.find(L'\0'));
}

// The ids of the records in the folder, whoever holds them.
std::vector<std::wstring> RecordIds() {
    std::vector<std::wstring> ids;
    if (ExportRecordsFolder().empty()) return ids;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((ExportRecordsFolder() + L"\\*" + kRecordEnding).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return ids;
    do {
        const std::wstring name = found.cFileName;
        const size_t endingLength = std::char_traits<wchar_t>::length(kRecordEnding);
        if (name.size() <= endingLength || name.compare(name.size() - endingLength, endingLength, kRecordEnding) != 0)
            continue;
        const std::wstring id = name.substr(0, name.size() - endingLength);
        if (IsExportId(id) && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ids.push_back(id);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return ids;
}

std::wstring InterruptedExportText(const std::wstring& recordingPath) {
    const size_t slash = recordingPath.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? recordingPath : recordingPath.substr(slash + 1);
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : recordingPath.substr(0, slash);
    return L"Quillet stopped while it was converting the recording \"" + name + L"\" in the folder\n\n" + folder +
           L"\n\nNo WAV file was written for it; converting it again will write one.";
}

}  // namespace

bool IsExportId(const std::wstring& text) {
    if (text.size() != 8) return false;
    for (wchar_t c : text)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'))) return false;
    return true;
}

ExportRecord::ExportRecord(const std::wstring& recordingPath) : m_named(true) {
    RunRecord::Instance().Write(recordingPath);
}

void ExportRecord::End() {
    if (!m_named) return;
    m_named = false;
    RunRecord::Instance().Write(std::wstring());
}

const std::wstring& ThisRunsExportId() { return RunRecord::Instance().Id(); }

const std::wstring& ExportRecordsFolder() {
    // Asked once: under Wine each question goes through the registry.
    static const std::wstring folder = [] {
        const std::wstring base = LocalAppDataFolder();
        return base.empty() ? std::wstring() : base + L"\\Quillet\\Exports";
    }();
    return folder;
}

bool IsExportRecordHeld(const std::wstring& id) {
    if (!IsExportId(id) || ExportRecordsFolder().empty()) return false;
    const FileHandle probe =
        OpenExisting(RecordPath(id), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    return !probe.IsOpen() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

void TellAboutInterruptedExports() {
    TellAboutInterruptedExports([](const std::wstring&, const std::wstring& text) {
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return true;
    });
}

void TellAboutInterruptedExports(const InterruptedExportTeller& tell) {
    for (const std::wstring& id : RecordIds()) {
        // Unshared: a running conversion still holds its own record, and
        // another start with a window takes each record only once.
        const FileHandle record = OpenExisting(RecordPath(id), GENERIC_READ | DELETE, 0);
        if (!record.IsOpen()) continue;
        const std::wstring recordingPath = ReadRecording(record);
        if (!recordingPath.empty() && !tell(recordingPath, InterruptedExportText(recordingPath))) continue;
        MarkForDeletion(record);
    }
}
