#include "convert/ExportRecord.h"

#include <objbase.h>
#include <shlobj.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "convert/FileHandle.h"
#include "convert/SdkPaths.h"
#include "dlgkit/MessageBox.h"

namespace {

constexpr wchar_t kRecordEnding[] = L".export";
// A record holds a slot for each recording under way, each a path as long
// as the SDK takes one and its null character; slot 0 is where a record
// held its one path when a run converted one recording at a time.
constexpr size_t kSlotChars = kSdkPathCapacity;
constexpr DWORD kSlotBytes = kSlotChars * sizeof(wchar_t);
// Anything larger is not one of ours.
constexpr DWORD kMaxRecordBytes = 2 * 32768;
constexpr size_t kMaxSlots = kMaxRecordBytes / kSlotBytes;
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

    // A free slot names text until Free: the first one free, so that a
    // run of one recording at a time writes slot 0 only.
    size_t Take(const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t slot = 0;
        while (slot < m_taken.size() && m_taken[slot]) ++slot;
        if (slot == m_taken.size()) m_taken.push_back(false);
        m_taken[slot] = true;
        Write(slot, text);
        return slot;
    }
    void Free(size_t slot) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Write(slot, std::wstring());
        if (slot < m_taken.size()) m_taken[slot] = false;
    }

private:
    RunRecord() {
        for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
            m_id = NewExportId();
            m_file = CreateRecordFile(m_id);
            if (m_file.IsOpen() || ::GetLastError() != ERROR_FILE_EXISTS) return;
        }
    }

    // The slot names text afterwards, or nothing when text is empty. One
    // write at the slot's offset, ended by a null character: no seek, no
    // truncation, each a further request under Wine. Whatever stands after
    // the null character is left over from a longer name before.
    void Write(size_t slot, const std::wstring& text) {
        if (!m_file.IsOpen() || slot >= kMaxSlots) return;
        const std::wstring named = text.substr(0, kSlotChars - 1);
        const DWORD bytes = static_cast<DWORD>((named.size() + 1) * sizeof(wchar_t));
        OVERLAPPED atSlot{};
        atSlot.Offset = static_cast<DWORD>(slot * kSlotBytes);
        DWORD written = 0;
        ::WriteFile(m_file.Get(), named.c_str(), bytes, &written, &atSlot);
    }

    std::mutex m_mutex;
    std::wstring m_id;
    FileHandle m_file;
    std::vector<bool> m_taken;
};

// The recordings a record names, each slot's text up to its first null
// character; none when it names none or is not a record.
std::vector<std::wstring> ReadRecordings(const FileHandle& file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxRecordBytes ||
        size.QuadPart % sizeof(wchar_t) != 0)
        return {};
    std::wstring text(static_cast<size_t>(size.QuadPart) / sizeof(wchar_t), L'\0');
    DWORD read = 0;
    if (!::ReadFile(file.Get(), text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr) ||
        read != text.size() * sizeof(wchar_t))
        return {};
    std::vector<std::wstring> recordings;
    for (size_t start = 0; start < text.size(); start += kSlotChars) {
        const std::wstring slot = text.substr(start, kSlotChars);
        const std::wstring recording = slot.substr(0, slot.find(L'\0'));
        if (!recording.empty()) recordings.push_back(recording);
    }
    return recordings;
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

ExportRecord::ExportRecord(const std::wstring& recordingPath)
    : m_named(true), m_slot(RunRecord::Instance().Take(recordingPath)) {}

void ExportRecord::End() {
    if (!m_named) return;
    m_named = false;
    RunRecord::Instance().Free(m_slot);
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
        bool toldAll = true;
        for (const std::wstring& recordingPath : ReadRecordings(record))
            toldAll = tell(recordingPath, InterruptedExportText(recordingPath)) && toldAll;
        if (toldAll) MarkForDeletion(record);
    }
}
