/*
 * Delivers a conversion's messages in one of three ways: at once in boxes, as single lines behind
 * the recording's full path, or stored and replayed later into another report. TellTo replays
 * through the same virtual methods that a conversion calls, so the receiving report treats both
 * alike. The stored messages stay after TellTo, and a second call would tell them again unless
 * Clear comes between.
 */
#include "convert/ConversionReport.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "convert/CodecDownload.h"
#include "dlgkit/MessageBox.h"

const wchar_t kCodecPrompt[] =
    L"In order to convert DSS and DS2 files you must first install\n Veltrane Codecs. Would you like to "
    L"download and\n install it now?\n\n ";

namespace {

class Boxes : public ConversionReport {
public:
    void Warn(const SourceFile&, const std::wstring& text) override {
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    }
    void Note(const SourceFile&, const std::wstring&) override {}
    void OfferCodecDownload(const SourceFile&) override {
        if (AfxMessageBox(kCodecPrompt, MB_YESNO) == IDYES)
            ShellExecuteW(nullptr, L"open", kCodecDownloadUrl, nullptr, nullptr, SW_SHOW);
    }
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

}  // namespace

ConversionReport& BoxReport() {
    static Boxes boxes;
    return boxes;
}

std::wstring OneLine(const std::wstring& text) {
    std::wstring line;
    bool pendingSpace = false;
    for (wchar_t c : text) {
        if (IsBlank(c)) {
            // A blank is only remembered here and written before the next visible character, so
            // blanks at either end vanish and a run of them inside the text becomes one space.
            pendingSpace = true;
            continue;
        }
        if (pendingSpace && !line.empty()) line += L' ';
        pendingSpace = false;
        line += c;
    }
    return line;
}

std::wstring FullPath(const std::wstring& path) {
    // Without a buffer the call returns the size including the terminating null, with one the
    // length without it: for "C:\a.dss" first 9, then 8. A second result of 9 or more means that
    // the path no longer fits, as when the current folder changed in between.
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return path;
    full.resize(written);
    // A device name comes back as the device ("\\.\NUL"), which says less
    // than the path given.
    if (full.compare(0, 4, L"\\\\.\\") == 0 && path.compare(0, 4, L"\\\\.\\") != 0) return path;
    return full;
}

void LineReport::Tell(const std::wstring& path, const std::wstring& text) const {
    m_writeLine(FullPath(path) + L": " + OneLine(text));
}

void LineReport::Warn(const SourceFile& source, const std::wstring& text) { Tell(source.m_strPath, text); }

void LineReport::Note(const SourceFile& source, const std::wstring& text) { Tell(source.m_strPath, text); }

void LineReport::OfferCodecDownload(const SourceFile& source) {
    // The prompt's line breaks go in OneLine, which leaves the address as the last word of the
    // line.
    Tell(source.m_strPath, std::wstring(kCodecPrompt) + L" " + kCodecDownloadUrl);
}

void HeldReport::TellTo(ConversionReport& report) const {
    for (const Message& message : m_messages) {
        // Only the path was stored, so the record handed on is built anew from it and lives for
        // this one message.
        const SourceFile source(message.recording);
        switch (message.kind) {
        case Kind::Warn:
            report.Warn(source, message.text);
            break;
        case Kind::Note:
            report.Note(source, message.text);
            break;
        case Kind::CodecOffer:
            report.OfferCodecDownload(source);
            break;
        }
    }
}

void HeldReport::DropCodecOffers() {
    m_messages.erase(std::remove_if(m_messages.begin(), m_messages.end(),
                                    [](const Message& message) { return message.kind == Kind::CodecOffer; }),
                     m_messages.end());
}
