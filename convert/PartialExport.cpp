#include "convert/PartialExport.h"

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

}  // namespace

static_assert(std::char_traits<wchar_t>::length(kPartialMarker) + kExportIdLength +
                      std::char_traits<wchar_t>::length(kPartialEnding) ==
                  kPartialExportSuffixLength,
              "the length the path check allows for");

std::wstring PartialExportPath(const std::wstring& outputPath, const std::wstring& exportId) {
    return outputPath + kPartialMarker + exportId + kPartialEnding;
}

void RemoveLeftoverPartialExports(const std::wstring& outputPath) {
    const std::wstring folder = FolderOf(outputPath);
    const std::wstring outputName = NameOf(outputPath);
    // The pattern also meets short names; each hit's long name is checked.
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        ::FindFirstFileW((outputPath + kPartialMarker + L"*" + kPartialEnding).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> leftovers;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring id = ExportIdOf(found.cFileName, outputName);
        // A run that lives may be between its export and the rename.
        if (!id.empty() && !IsExportRecordHeld(id)) leftovers.push_back(folder + found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    for (const std::wstring& path : leftovers) RemoveUnlessHeld(path);
}

void PartialExport::Pin() {
    if (m_pin.IsOpen()) return;
    // Sharing deletion lets this run rename the file while it holds it;
    // others' clean-up opens it unshared and so fails.
    m_pin = OpenExisting(m_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
}

PartialExport::Outcome PartialExport::Publish() {
    Pin();
    if (!m_pin.IsOpen()) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Outcome::NothingWritten : Outcome::Failed;
    // Written through before the rename, so that after a power cut the
    // output is either whole or not there.
    ::FlushFileBuffers(m_pin.Get());
    if (::MoveFileExW(m_path.c_str(), m_outputPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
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
