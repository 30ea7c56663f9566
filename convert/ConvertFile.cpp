#include "convert/ConvertFile.h"

bool IsConvertibleName(const std::wstring& path) {
    if (path.size() < 4) return false;
    const std::wstring ending = path.substr(path.size() - 4);
    for (const wchar_t* accepted : {L".dss", L".DSS", L".DS2", L".ds2"})
        if (ending == accepted) return true;
    return false;
}

// The SDK binding has not landed yet: nothing is converted.
void ConvertFile(const SourceFile&, OutputFile& output) {
    output.m_sizeMB = ToMegabytes(QueryFileSize(output.m_strPath));
}
