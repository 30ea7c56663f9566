#include "ui/ReceivedFolder.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

std::wstring ReceivedFolder() {
    PWSTR documents = nullptr;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &documents))) {
        ::CoTaskMemFree(documents);
        return std::wstring();
    }
    std::wstring folder = documents;
    ::CoTaskMemFree(documents);
    return folder + L"\\Quillet\\Received";
}
