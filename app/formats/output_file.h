#pragma once

// Output files written whole: the bytes go to a temporary file beside the
// target, which replaces the target only when everything was written. A
// failure leaves the previous file (if any) untouched and no partial file
// under the target's name. Errors are FileSystemException; the open error
// reads "Cannot open file ...".

#include <QSaveFile>
#include <QString>

#include <memory>
#include <string_view>

namespace fenwa {

class OutputFile {
public:
    explicit OutputFile(const QString& path);
    ~OutputFile();  // discards the temporary file unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes);
    // Renames the temporary file over the target.
    void commit();
    qint64 written() const { return written_; }

private:
    QString path_;
    std::unique_ptr<QSaveFile> file_;
    qint64 written_ = 0;
};

void writeWholeFile(const QString& path, std::string_view bytes);

}  // namespace fenwa
