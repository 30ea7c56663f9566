#pragma once
// Where the maker offers its codecs, which the codec prompt opens: a setting
// fixed when the program is built, kept with the conversion that asks for
// it (app/Settings.h holds the program's other addresses).

// The maker's second web site carries the codecs.
inline constexpr wchar_t kCodecDownloadUrl[] = L"http://www.brindlecroft-audio.example/dss/";
