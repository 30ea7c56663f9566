#pragma once
// Web addresses fixed when the program is built. The program has no settings
// file and no option the user can change.
#include "convert/CodecDownload.h"

inline constexpr wchar_t kProductWebPageUrl[] = L"http://quillet.brindlecroft.example/";
inline constexpr wchar_t kMakerHomePageUrl[] = L"http://www.brindlecroft.example/";
inline constexpr wchar_t kHelpPageUrl[] = L"http://quillet.brindlecroft.example/help";
inline constexpr wchar_t kContactPageUrl[] = L"http://quillet.brindlecroft.example/contact";
inline constexpr wchar_t kSetupDownloadUrl[] =
    L"https://download.brindlecroft.example/quillet/QuilletSetup.exe";
inline constexpr wchar_t kUpdateServerHost[] = L"update.brindlecroft.example";
inline constexpr unsigned short kUpdateServerPort = 80;
