#pragma once
// Where a conversion tells what became of a recording: in boxes for someone
// at the screen, or as lines for a run that nobody watches.
#include <functional>
#include <string>

#include "convert/FileRecords.h"

class ConversionReport {
public:
    virtual ~ConversionReport() = default;
    // What the window shows in a warning box.
    virtual void Warn(const SourceFile& source, const std::wstring& text) = 0;
    // What the window passes over without a word; a run that nobody watches
    // says it all the same, since its lines are all anyone learns.
    virtual void Note(const SourceFile& source, const std::wstring& text) = 0;
    // The SDK is not installed: the codec prompt, or its text and the
    // download page's address.
    virtual void OfferCodecDownload(const SourceFile& source) = 0;
};

// Boxes, each waiting for its answer.
ConversionReport& BoxReport();

// One line per message, "<the recording's full path>: <the text>", handed to
// writeLine; nothing waits for anyone.
class LineReport : public ConversionReport {
public:
    using LineWriter = std::function<void(const std::wstring& line)>;
    explicit LineReport(LineWriter writeLine) : m_writeLine(std::move(writeLine)) {}

    void Warn(const SourceFile& source, const std::wstring& text) override;
    void Note(const SourceFile& source, const std::wstring& text) override;
    void OfferCodecDownload(const SourceFile& source) override;

    // The line for a message about path.
    void Tell(const std::wstring& path, const std::wstring& text) const;

private:
    LineWriter m_writeLine;
};

// A box's text as one line: trimmed, each run of spaces and line breaks one
// space.
std::wstring OneLine(const std::wstring& text);
// The path as the system completes it against the current folder; the path
// itself when that fails.
std::wstring FullPath(const std::wstring& path);

// The codec prompt's text and the address that its Yes opens.
extern const wchar_t kCodecPrompt[];
