#pragma once
// Web addresses fixed when the program is built. The program has no settings
// file and no option the user can change.

inline constexpr wchar_t kProductWebPageUrl[] = L"http://quillet.brindlecroft.example/";
inline constexpr wchar_t kMakerHomePageUrl[] = L"http://www.brindlecroft.example/";
inline constexpr wchar_t kHelpPageUrl[] = L"http://quillet.brindlecroft.example/help";
inline constexpr wchar_t kContactPageUrl[] = L"http://quillet.brindlecroft.example/contact";
// The maker's second web site carries the codecs.
inline constexpr wchar_t kCodecDownloadUrl[] = L"http://www.brindlecroft-audio.example/dss/";
inline constexpr wchar_t kSetupDownloadUrl[] =
    L"https://download.brindlecroft.example/quillet/QuilletSetup.exe";
inline constexpr wchar_t kUpdateServerHost[] = L"update.brindlecroft.example";
inline constexpr unsigned short kUpdateServerPort = 80;
