/*
 * Carries messages over a pipe as bytes: a header with the kind and the body's length, four bytes
 * each, then the body. WriteSdkMessage sends a body such as the Encode functions build;
 * ReadSdkMessage takes one message off the pipe and hands back its raw body, which the Decode
 * function for that kind turns into fields. Numbers and characters go least byte first, and both
 * ends must keep to the same layout. No state is kept between calls.
 */
#include "convert/SdkChannel.h"

#include <cstring>

namespace {

constexpr uint32_t kHeaderBytes = 2 * sizeof(uint32_t);
constexpr uint32_t kProgressBody = 2 * sizeof(uint64_t);
constexpr uint32_t kAnswerBody = 2 * sizeof(uint32_t);
constexpr uint32_t kRequestHead = 3 * sizeof(uint32_t);

constexpr uint32_t kConnected = 1, kOpened = 2, kMade = 4;

// The longest body a message of this kind may have; false for a kind no
// side sends.
bool MaxBodyOf(uint32_t kind, uint32_t& maxBody, bool& exact) {
    // Only an export request varies in length, with its two paths; the other kinds must have
    // exactly maxBody bytes.
    exact = true;
    switch (static_cast<SdkMessageKind>(kind)) {
    case SdkMessageKind::Export:
        maxBody = kMaxSdkMessageBody;
        exact = false;
        return true;
    case SdkMessageKind::Stop:
        maxBody = 0;
        return true;
    case SdkMessageKind::Progress:
        maxBody = kProgressBody;
        return true;
    case SdkMessageKind::Answer:
        maxBody = kAnswerBody;
        return true;
    }
    return false;
}

enum class ReadAll { Done, Closed, Failed };

// A pipe may hand over fewer bytes than asked for, so this reads on until the count is full. An
// end that closes partway counts as Closed, even after some bytes have come.
ReadAll ReadExactly(HANDLE pipe, uint8_t* buffer, uint32_t bytes) {
    uint32_t done = 0;
    while (done < bytes) {
        DWORD read = 0;
        if (!::ReadFile(pipe, buffer + done, bytes - done, &read, nullptr)) {
            const DWORD error = ::GetLastError();
            return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED
                       ? ReadAll::Closed
                       : ReadAll::Failed;
        }
        // An empty write at the other end can complete a read with no bytes; it is taken as the
        // end, so the loop cannot go round without progress.
        if (read == 0) return ReadAll::Closed;
        done += read;
    }
    return ReadAll::Done;
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    // 0x01020304 goes out as 04 03 02 01, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Put64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t Get32(const uint8_t* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
    return value;
}

uint64_t Get64(const uint8_t* in) {
    uint64_t value = 0;
    // The byte is widened before the shift: shifting a 32-bit int by 32 or more is undefined.
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

void PutText(std::vector<uint8_t>& out, const std::wstring& text) {
    for (wchar_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
}

// A path as the SDK could take it: not empty, short enough, no null
// character cutting it short.
bool GetPath(const uint8_t* in, uint32_t chars, std::wstring& path) {
    // A count equal to the capacity is refused too, which leaves room for the terminating null.
    if (chars == 0 || chars >= kSdkPathCapacity) return false;
    path.resize(chars);
    for (uint32_t i = 0; i < chars; ++i) {
        path[i] = static_cast<wchar_t>(in[2 * i] | (in[2 * i + 1] << 8));
        if (path[i] == L'\0') return false;
    }
    return true;
}

}  // namespace

// Use message only when the result is Message: on the others its kind and part of its body may
// already be overwritten. After a refused header the body is still in the pipe, so a further read
// would not start at a header.
ChannelRead ReadSdkMessage(HANDLE pipe, SdkMessage& message) {
    uint8_t header[kHeaderBytes];
    switch (ReadExactly(pipe, header, kHeaderBytes)) {
    case ReadAll::Done:
        break;
    case ReadAll::Closed:
        return ChannelRead::Closed;
    case ReadAll::Failed:
        return ChannelRead::Malformed;
    }
    const uint32_t kind = Get32(header), length = Get32(header + 4);
    uint32_t maxBody = 0;
    bool exact = true;
    // Checked before the body is allocated, so that a wrong length cannot ask for more memory than
    // its kind allows.
    if (!MaxBodyOf(kind, maxBody, exact) || length > maxBody || (exact && length != maxBody))
        return ChannelRead::Malformed;
    message.kind = static_cast<SdkMessageKind>(kind);
    message.body.assign(length, 0);
    switch (length ? ReadExactly(pipe, message.body.data(), length) : ReadAll::Done) {
    case ReadAll::Done:
        return ChannelRead::Message;
    case ReadAll::Closed:
        return ChannelRead::Closed;
    case ReadAll::Failed:
        break;
    }
    return ChannelRead::Malformed;
}

bool WriteSdkMessage(HANDLE pipe, SdkMessageKind kind, const std::vector<uint8_t>& body) {
    // One write for the whole message, so that a reader that sees its first
    // byte never waits long for the rest.
    std::vector<uint8_t> message;
    message.reserve(kHeaderBytes + body.size());
    Put32(message, static_cast<uint32_t>(kind));
    Put32(message, static_cast<uint32_t>(body.size()));
    message.insert(message.end(), body.begin(), body.end());
    size_t done = 0;
    // WriteFile may take only part of the bytes; the rest follows from where it stopped.
    while (done < message.size()) {
        DWORD written = 0;
        if (!::WriteFile(pipe, message.data() + done, static_cast<DWORD>(message.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

// The head holds the mode and both lengths in characters, not bytes, and the texts follow without
// terminators. "a.dss" and "b.wav" make 12 + 2 * (5 + 5) = 32 bytes.
std::vector<uint8_t> EncodeExportRequest(const ExportRequest& request) {
    std::vector<uint8_t> body;
    Put32(body, request.mode);
    Put32(body, static_cast<uint32_t>(request.recording.size()));
    Put32(body, static_cast<uint32_t>(request.target.size()));
    PutText(body, request.recording);
    PutText(body, request.target);
    return body;
}

std::vector<uint8_t> EncodeExportProgress(const ExportProgress& progress) {
    std::vector<uint8_t> body;
    Put64(body, progress.total);
    Put64(body, progress.transferred);
    return body;
}

std::vector<uint8_t> EncodeExportAttempt(const ExportAttempt& attempt) {
    std::vector<uint8_t> body;
    Put32(body, (attempt.connected ? kConnected : 0) | (attempt.opened ? kOpened : 0) | (attempt.made ? kMade : 0));
    // Without an export any result is sent as S_OK, since DecodeExportAttempt refuses another
    // value there. Connected and opened but not made goes out as flags 3 and result 0.
    Put32(body, static_cast<uint32_t>(attempt.made ? attempt.result : S_OK));
    return body;
}

bool DecodeExportRequest(const std::vector<uint8_t>& body, ExportRequest& request) {
    if (body.size() < kRequestHead) return false;
    const uint32_t recordingChars = Get32(body.data() + 4), targetChars = Get32(body.data() + 8);
    // Must come before the sum below: 0x80000000 characters, doubled, would wrap to 0 where size_t
    // has 32 bits.
    if (recordingChars >= kSdkPathCapacity || targetChars >= kSdkPathCapacity) return false;
    if (body.size() != kRequestHead + 2 * (static_cast<size_t>(recordingChars) + targetChars)) return false;
    request.mode = Get32(body.data());
    const uint8_t* text = body.data() + kRequestHead;
    // A refused path returns false with the mode, and perhaps the recording, already set, so the
    // request counts only on true.
    return GetPath(text, recordingChars, request.recording) &&
           GetPath(text + 2 * recordingChars, targetChars, request.target);
}

bool DecodeExportProgress(const std::vector<uint8_t>& body, ExportProgress& progress) {
    if (body.size() != kProgressBody) return false;
    progress.total = Get64(body.data());
    progress.transferred = Get64(body.data() + 8);
    return true;
}

bool DecodeExportAttempt(const std::vector<uint8_t>& body, ExportAttempt& attempt) {
    if (body.size() != kAnswerBody) return false;
    const uint32_t flags = Get32(body.data());
    const HRESULT result = static_cast<HRESULT>(Get32(body.data() + 4));
    // Each step needs the one before; a result without an export is none.
    const bool known = flags == 0 || flags == kConnected || flags == (kConnected | kOpened) ||
                       flags == (kConnected | kOpened | kMade);
    // Flags 5, made but not opened, are refused, and so is an error code without the made bit. The
    // attempt is untouched until both checks pass.
    if (!known || (!(flags & kMade) && result != S_OK)) return false;
    attempt.connected = (flags & kConnected) != 0;
    attempt.opened = (flags & kOpened) != 0;
    attempt.made = (flags & kMade) != 0;
    attempt.result = result;
    return true;
}
