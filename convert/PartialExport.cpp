#include "convert/PartialExport.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "convert/ExportRecord.h"

namespace {

constexpr wchar_t kPartialMarker[] = L".~";
constexpr wchar_t kPartialEnding[] = L".partial.wav";
constexpr size_t kExportIdLength = 8;

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring NameOf(const std::wstring& path) { return path.substr(FolderOf(path).size()); }

// The export id in the name of one of the output's partial files; empty
// for any other name.
std::wstring ExportIdOf(const std::wstring& name, const std::wstring& outputName) {
    const std::wstring prefix = outputName + kPartialMarker;
    if (name.size() != prefix.size() + kExportIdLength + std::char_traits<wchar_t>::length(kPartialEnding)) return {};
    if (name.compare(0, prefix.size(), prefix) != 0) return {};
    if (name.compare(prefix.size() + kExportIdLength, std::wstring::npos, kPartialEnding) != 0) return {};
    const std::wstring id = name.substr(prefix.size(), kExportIdLength);
    return IsExportId(id) ? id : std::wstring();
}

// Only when no one has the file open: a running export keeps its target
// open while it writes.
void RemoveUnlessHeld(const std::wstring& path) {
    const FileHandle file = OpenExisting(path, DELETE, 0, FILE_FLAG_DELETE_ON_CLOSE);
    (void)file;
}

// The partial files found in each folder, read once per process: under Wine
// one directory search costs about as much as all the other file work of a
// conversion together, and a batch writes its files into one folder.
class LeftoverIndex {
public:
    static LeftoverIndex& Instance() {
        static LeftoverIndex index;
        return index;
    }

    // The paths of the output's partial files that runs left, taken out of
    // the index.
    std::vector<std::wstring> Take(const std::wstring& outputPath) {
        const std::wstring folder = FolderOf(outputPath);
        const std::wstring outputName = NameOf(outputPath);
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_byFolder.try_emplace(folder);
        std::vector<std::wstring>& names = found.first->second;
        if (found.second) names = PartialFilesIn(folder);
        std::vector<std::wstring> taken;
        for (auto it = names.begin(); it != names.end();) {
            if (ExportIdOf(*it, outputName).empty()) {
                ++it;
                continue;
            }
            taken.push_back(folder + *it);
            it = names.erase(it);
        }
        return taken;
    }

private:
    LeftoverIndex() = default;

    // The pattern also meets short names; each hit's long name is checked
    // when it is taken.
    static std::vector<std::wstring> PartialFilesIn(const std::wstring& folder) {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found{};
        const HANDLE search =
            ::FindFirstFileW((folder + L"*" + kPartialMarker + L"*" + kPartialEnding).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
        return names;
    }

    std::mutex m_mutex;
    std::map<std::wstring, std::vector<std::wstring>> m_byFolder;
};

// Renames the open file to target unless something stands there; false
// with the error set otherwise.
bool RenameWithoutReplacing(const FileHandle& file, const std::wstring& from, const std::wstring& target) {
    // Through the handle: one request to the system instead of the several
    // of MoveFileExW, which is what it falls back on.
    const size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, target.data(), nameBytes);
    if (::SetFileInformationByHandle(file.Get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
        return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    return ::MoveFileExW(from.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

static_assert(std::char_traits<wchar_t>::length(kPartialMarker) + kExportIdLength +
                      std::char_traits<wchar_t>::length(kPartialEnding) ==
                  kPartialExportSuffixLength,
              "the length the path check allows for");

std::wstring PartialExportPath(const std::wstring& outputPath, const std::wstring& exportId) {
    return outputPath + kPartialMarker + exportId + kPartialEnding;
}

void RemoveLeftoverPartialExports(const std::wstring& outputPath) {
    for (const std::wstring& path : LeftoverIndex::Instance().Take(outputPath)) {
        // A Quillet that still runs may be between its export and the rename.
        const std::wstring name = NameOf(path);
        if (!IsExportRecordHeld(ExportIdOf(name, NameOf(outputPath)))) RemoveUnlessHeld(path);
    }
}

void PartialExport::Pin() {
    if (m_pin.IsOpen()) return;
    // Sharing deletion lets the rename go through while this run holds the
    // file; others' clean-up opens it unshared and so fails.
    m_pin = OpenExisting(m_path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

PartialExport::Outcome PartialExport::Publish() {
    Pin();
    if (!m_pin.IsOpen()) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Outcome::NothingWritten : Outcome::Failed;
    // Written through before the rename, so that after a power cut the
    // output is either whole or not there.
    ::FlushFileBuffers(m_pin.Get());
    if (RenameWithoutReplacing(m_pin, m_path, m_outputPath)) {
        m_pin.Close();
        return Outcome::Published;
    }
    const DWORD error = ::GetLastError();
    m_pin.Close();
    Discard();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Outcome::OutputTaken : Outcome::Failed;
}

void PartialExport::Discard() {
    m_pin.Close();
    RemoveUnlessHeld(m_path);
}
