#pragma once

// A source file mapped read-only, for a reader that walks it once, group after group.
// release() gives back the pages read so far (they stay in the system's file cache), so a
// reader that releases between groups keeps only the group at hand in memory, not the file.
//
// A file cut short by another program while it is mapped reads as zeros from the cut on,
// instead of stopping the process; requireWhole() then fails with a FileSystemException that
// says the file changed, and readers call it between groups and before their output is kept.

#include <QString>

#include <cstddef>
#include <string_view>

namespace fenwa {

class MappedFile {
public:
    // FileSystemException when the file cannot be opened or mapped; an empty file maps to no bytes.
    explicit MappedFile(const QString& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {data_, size_}; }
    const QString& path() const { return path_; }
    // Drops the pages held in memory; the bytes read the same afterwards.
    void release();
    // Fails once the file was found cut short while mapped.
    void requireWhole() const;

private:
    QString path_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;  // the guard of a mapping that may be cut short
#ifdef Q_OS_WIN
    void* file_ = nullptr;
#endif
};

}  // namespace fenwa
