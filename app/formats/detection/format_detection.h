#pragma once

// What a file is, from its extension and its first and last bytes, and whether its first bytes
// fit the format its name claims. Reads at most 20 bytes (detection) or 512 (validation) and
// never changes a file.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "model/enums.h"

namespace fenwa {

// unknown for a missing or empty file; an open or read error of an existing file is thrown.
// The read runs on a worker; detectFileFormatNow blocks and suits code already on a worker.
QCoro::Task<FileFormat> detectFileFormat(QString path);
FileFormat detectFileFormatNow(const QString& path);
// Detection from samples: head of up to 16 bytes, tail of the last 4 (empty under 8 bytes).
FileFormat detectFromSamples(qint64 size, const QByteArray& head, const QByteArray& tail);

// None when the file's first bytes fit `declaredFormat` (a lower-case format key), otherwise one
// sentence for the user. Missing: "File not found."; empty: "File is empty.". The text checks
// and the hints look past a leading UTF-8 byte-order mark, as the readers do.
QCoro::Task<std::optional<QString>> checkInputFile(QString path, QString declaredFormat);
std::optional<QString> checkInputFileNow(const QString& path, const QString& declaredFormat);

std::optional<QString> validateFormatContent(const QByteArray& head, const QString& declaredFormat);
// A sentence saying what the bytes look like; always one.
QString describeFileContent(const QByteArray& head);

// Tests on a byte sample.
int firstNonBlankByte(const QByteArray& sample);  // -1 when empty or all blank
bool looksLikeSql(const QByteArray& sample);
bool looksLikeLog(const QByteArray& sample);
bool looksDelimited(const QByteArray& sample);

}  // namespace fenwa
