#pragma once
// Records of the files the program converts and writes. A record is built
// from a full path and learns the rest from the path and the file system at
// that moment.
#include <cstdint>
#include <string>

// Size in bytes of the file at path; -1 when it cannot be read.
int64_t QueryFileSize(const std::wstring& path);
// Whole kilobytes, then a 1/1024 fraction: what the lists show with "%.2f".
double ToMegabytes(int64_t bytes);

class BaseFile {
public:
    virtual ~BaseFile() = default;
    BaseFile(const BaseFile&) = delete;
    BaseFile& operator=(const BaseFile&) = delete;

    std::wstring m_strPath;
    std::wstring m_strName;
    std::wstring m_strExtension;
    double m_sizeMB = 0.0;

protected:
    explicit BaseFile(const std::wstring& path);
};

class SourceFile : public BaseFile {
public:
    explicit SourceFile(const std::wstring& path);

    int64_t m_sizeBytes = -1;
};

// Usually not on disk yet; the conversion sets m_sizeMB once it is over.
class OutputFile : public BaseFile {
public:
    explicit OutputFile(const std::wstring& path);
};
