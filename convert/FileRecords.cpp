/*
 * Builds file records from a path: name and ending come from its text, a source file's size from
 * the file system.
 */
#include "convert/FileRecords.h"

#include <windows.h>
#include <shlwapi.h>
#include <sys/stat.h>

int64_t QueryFileSize(const std::wstring& path) {
    struct _stat64 info;
    if (_wstat64(path.c_str(), &info) != 0) return -1;
    return info.st_size;
}

double ToMegabytes(int64_t bytes) {
    // Whole kilobytes first, so odd bytes drop: 1,573,000 gives 1536 and then 1.5; -1 gives 0.
    return static_cast<double>(bytes / 1024) * (1.0 / 1024.0);
}

BaseFile::BaseFile(const std::wstring& path)
    : m_strPath(path),
      m_strName(PathFindFileNameW(path.c_str())),
      m_strExtension(PathFindExtensionW(path.c_str())) {}

SourceFile::SourceFile(const std::wstring& path)
    : BaseFile(path), m_sizeBytes(QueryFileSize(path)) {
    m_sizeMB = ToMegabytes(m_sizeBytes);
}

OutputFile::OutputFile(const std::wstring& path) : BaseFile(path) {}
