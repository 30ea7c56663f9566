#include "ui/HandOver.h"

#include "convert/ConvertFile.h"
#include "ui/ReceivedFiles.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Where the parts after the root begin: after "C:\" or "\\server\share\";
// npos for any other kind of path (relative, "C:name", "\\?\", "\\.\").
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2]))
        return 3;
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return std::wstring::npos;
    // \\server\share\: both names plain, which "?" and "." are not.
    size_t at = 2;
    for (int part = 0; part < 2; ++part) {
        const size_t end = path.find_first_of(L"\\/", at);
        if (end == std::wstring::npos || end == at) return std::wstring::npos;
        const std::wstring name = path.substr(at, end - at);
        if (!IsSafeReceivedName(name)) return std::wstring::npos;
        at = end + 1;
    }
    return at;
}

// Every part after the root a name Windows takes for a file as it is ("."
// and ".." are not: they end in a dot).
bool HasOnlyPlainParts(const std::wstring& path, size_t from) {
    while (from <= path.size()) {
        size_t end = path.find_first_of(L"\\/", from);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring part = path.substr(from, end - from);
        if (!IsSafeReceivedName(part)) return false;
        from = end + 1;
    }
    return true;
}

}  // namespace

COPYDATASTRUCT HandOverMessage(const std::wstring& path) {
    COPYDATASTRUCT data{};
    data.dwData = kHandOverKind;
    data.cbData = static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(path.c_str());
    return data;
}

std::optional<std::wstring> ReadHandOver(const COPYDATASTRUCT& data) {
    if (data.dwData != kHandOverKind || !data.lpData) return std::nullopt;
    if (data.cbData < 2 * sizeof(wchar_t) || data.cbData > kMaxHandOverBytes || data.cbData % sizeof(wchar_t))
        return std::nullopt;
    const auto* text = static_cast<const wchar_t*>(data.lpData);
    const size_t length = data.cbData / sizeof(wchar_t) - 1;
    if (text[length] != L'\0') return std::nullopt;
    const std::wstring path(text, length);
    if (path.find(L'\0') != std::wstring::npos) return std::nullopt;
    return path;
}

bool IsHandedOverRecording(const std::wstring& path) {
    const size_t root = RootLength(path);
    if (root == std::wstring::npos || root >= path.size() || !HasOnlyPlainParts(path, root)) return false;
    if (!IsConvertibleName(path)) return false;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
