#include "dlgkit/ControlInit.h"

#include <cstring>

#include "dlgkit/Wnd.h"

std::vector<ControlInitRecord> ReadControlInitData(HMODULE module, UINT nIDTemplate) {
    std::vector<ControlInitRecord> records;
    HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(nIDTemplate),
                                     MAKEINTRESOURCEW(kControlInitResourceType));
    if (!resource) return records;
    HGLOBAL loaded = ::LoadResource(module, resource);
    const auto* data = loaded ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
    if (!data) return records;
    const size_t size = ::SizeofResource(module, resource);

    constexpr size_t kHeaderSize = sizeof(WORD) + sizeof(WORD) + sizeof(DWORD);
    size_t offset = 0;
    while (offset + sizeof(WORD) <= size) {
        WORD controlId = 0;
        std::memcpy(&controlId, data + offset, sizeof(WORD));
        if (controlId == 0 || offset + kHeaderSize > size) break;
        WORD message = 0;
        DWORD byteCount = 0;
        std::memcpy(&message, data + offset + sizeof(WORD), sizeof(WORD));
        std::memcpy(&byteCount, data + offset + 2 * sizeof(WORD), sizeof(DWORD));
        offset += kHeaderSize;
        if (byteCount > size - offset) break;
        ControlInitRecord record;
        record.controlId = controlId;
        record.message = message;
        record.data.assign(reinterpret_cast<const char*>(data + offset), byteCount);
        // A terminating zero is part of the count in some records.
        while (!record.data.empty() && record.data.back() == '\0') record.data.pop_back();
        records.push_back(std::move(record));
        offset += byteCount;
    }
    return records;
}

std::map<std::string, std::string> ParseTagList(const std::string& tags) {
    std::map<std::string, std::string> values;
    size_t pos = 0;
    while ((pos = tags.find('<', pos)) != std::string::npos) {
        const size_t nameEnd = tags.find('>', pos);
        if (nameEnd == std::string::npos) break;
        const std::string name = tags.substr(pos + 1, nameEnd - pos - 1);
        if (name.empty() || name[0] == '/') {
            pos = nameEnd + 1;
            continue;
        }
        const std::string closing = "</" + name + ">";
        const size_t valueEnd = tags.find(closing, nameEnd + 1);
        if (valueEnd == std::string::npos) {
            pos = nameEnd + 1;
            continue;
        }
        values[name] = tags.substr(nameEnd + 1, valueEnd - nameEnd - 1);
        pos = valueEnd + closing.size();
    }
    return values;
}
