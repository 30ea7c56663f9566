#pragma once
// What Quillet and its SDK helper say to each other over the two anonymous
// pipes that the helper inherits: requests one way, answers the other. A
// message is a header of two 32-bit numbers, its kind and the length of its
// body, followed by the body. Neither side takes the other's word for
// anything: a message of a kind the reader does not expect, a body of
// another length than its kind has, or one that does not decode, ends the
// channel.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "convert/SdkPaths.h"

enum class SdkMessageKind : uint32_t {
    // Quillet to its helper.
    Export = 0x51450001,  // convert one recording
    Stop = 0x51450002,    // stop the export under way
    // The helper to Quillet.
    Progress = 0x51450101,  // one of the SDK's reports during the export
    Answer = 0x51450102,    // what the SDK made of the request
};

// Convert recording, having the SDK write the WAV file at target.
struct ExportRequest {
    std::wstring recording;
    std::wstring target;
    uint32_t mode = 0;
};

// The SDK's own report: the size of the whole and how much is done.
struct ExportProgress {
    uint64_t total = 0;
    uint64_t transferred = 0;
};

// What the SDK made of one request.
struct ExportAttempt {
    bool connected = false;  // the SDK could be used
    bool opened = false;     // it opened the recording
    bool made = false;       // it was asked to export; result is its answer
    HRESULT result = S_OK;
};

struct SdkMessage {
    SdkMessageKind kind = SdkMessageKind::Stop;
    std::vector<uint8_t> body;
};

// The longest body of any kind: an export request with two paths as long as
// the SDK takes them.
constexpr uint32_t kMaxSdkMessageBody = 3 * sizeof(uint32_t) + 2 * (kSdkPathCapacity - 1) * sizeof(wchar_t);

enum class ChannelRead {
    Message,    // a whole message of a known kind and a length its kind allows
    Closed,     // the other end is gone
    Malformed,  // anything else; nothing more is read
};

// Waits for the next message. The body is read only when the header's kind
// and length make sense.
ChannelRead ReadSdkMessage(HANDLE pipe, SdkMessage& message);
// Writes one message whole; false when the other end is gone.
bool WriteSdkMessage(HANDLE pipe, SdkMessageKind kind, const std::vector<uint8_t>& body = {});

std::vector<uint8_t> EncodeExportRequest(const ExportRequest& request);
std::vector<uint8_t> EncodeExportProgress(const ExportProgress& progress);
std::vector<uint8_t> EncodeExportAttempt(const ExportAttempt& attempt);
// Each false when the body is not exactly what its kind holds: paths empty,
// too long for the SDK or with a null character in them; flags that
// contradict each other.
bool DecodeExportRequest(const std::vector<uint8_t>& body, ExportRequest& request);
bool DecodeExportProgress(const std::vector<uint8_t>& body, ExportProgress& progress);
bool DecodeExportAttempt(const std::vector<uint8_t>& body, ExportAttempt& attempt);
