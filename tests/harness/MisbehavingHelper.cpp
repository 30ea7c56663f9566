#include "tests/harness/MisbehavingHelper.h"

#include <windows.h>

#include <string>
#include <vector>

#include "convert/SdkChannel.h"
#include "convert/SdkHelperMain.h"

namespace testing_support {
namespace {

std::wstring Misbehaviour() {
    wchar_t value[64] = {};
    const DWORD length = GetEnvironmentVariableW(kHelperMisbehaviourVariable, value, 64);
    return length > 0 && length < 64 ? value : L"";
}

void WriteRaw(HANDLE pipe, const std::vector<uint8_t>& bytes) {
    DWORD written = 0;
    WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::vector<uint8_t> Header(uint32_t kind, uint32_t length) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : {kind, length})
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return bytes;
}

}  // namespace

int RunTestSdkHelper() {
    const std::wstring misbehaviour = Misbehaviour();
    if (misbehaviour.empty()) return RunSdkHelper();
    const HANDLE requests = GetStdHandle(STD_INPUT_HANDLE), answers = GetStdHandle(STD_OUTPUT_HANDLE);
    SdkMessage request;
    if (ReadSdkMessage(requests, request) != ChannelRead::Message) return 1;
    if (misbehaviour == L"exit") return 0;
    if (misbehaviour == L"garbage") {
        std::vector<uint8_t> bytes = Header(0x7A7A7A7A, 4);
        bytes.insert(bytes.end(), {'z', 'z', 'z', 'z'});
        WriteRaw(answers, bytes);
    } else if (misbehaviour == L"oversized") {
        WriteRaw(answers, Header(static_cast<uint32_t>(SdkMessageKind::Progress), 1u << 30));
    } else if (misbehaviour == L"wrong-kind") {
        WriteSdkMessage(answers, SdkMessageKind::Export, request.body);
    } else if (misbehaviour == L"bad-answer") {
        std::vector<uint8_t> body = Header(2, 0);  // opened, not connected; no result
        WriteSdkMessage(answers, SdkMessageKind::Answer, body);
    } else if (misbehaviour == L"short-answer") {
        std::vector<uint8_t> bytes = Header(static_cast<uint32_t>(SdkMessageKind::Answer), 7);
        bytes.insert(bytes.end(), 7, 0);
        WriteRaw(answers, bytes);
    } else if (misbehaviour == L"silent-flood") {
        for (;;) {
            if (!WriteSdkMessage(answers, SdkMessageKind::Progress, EncodeExportProgress({4096, 0}))) return 1;
            Sleep(5);
        }
    }
    Sleep(INFINITE);
    return 0;
}

}  // namespace testing_support
