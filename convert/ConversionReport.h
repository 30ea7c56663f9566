#pragma once
// Where a conversion tells what became of a recording: in boxes for someone
// at the screen, or as lines for a run that nobody watches.
#include <functional>
#include <string>
#include <vector>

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

// What a conversion on another thread says, held until the thread that
// owns the run's boxes or lines tells it, in the same order, or leaves it
// untold.
class HeldReport : public ConversionReport {
public:
    void Warn(const SourceFile& source, const std::wstring& text) override {
        m_messages.push_back({Kind::Warn, source.m_strPath, text});
    }
    void Note(const SourceFile& source, const std::wstring& text) override {
        m_messages.push_back({Kind::Note, source.m_strPath, text});
    }
    void OfferCodecDownload(const SourceFile& source) override {
        m_messages.push_back({Kind::CodecOffer, source.m_strPath, {}});
    }

    void TellTo(ConversionReport& report) const;
    // A codec prompt that another recording has given already.
    void DropCodecOffers();
    void Clear() { m_messages.clear(); }

private:
    enum class Kind { Warn, Note, CodecOffer };
    struct Message {
        Kind kind;
        std::wstring recording;
        std::wstring text;
    };
    std::vector<Message> m_messages;
};

// A box's text as one line: trimmed, each run of spaces and line breaks one
// space.
std::wstring OneLine(const std::wstring& text);
// The path as the system completes it against the current folder; the path
// itself when that fails.
std::wstring FullPath(const std::wstring& path);

// The codec prompt's text and the address that its Yes opens.
extern const wchar_t kCodecPrompt[];
