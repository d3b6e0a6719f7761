#include "model/activity_log_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include "core/errors.h"
#include "core/paths.h"
#include "model/store_io.h"

namespace fenwa {

namespace {
[[noreturn]] void fail(const QString& what, const QString& path, const QFileDevice& file) {
    throw Exception(what + QLatin1Char(' ') + path + QStringLiteral(": ") + file.errorString());
}
}  // namespace

QString ActivityLogFile::filePath() const {
    return QDir(folder_.isEmpty() ? appSupportDir() : folder_).filePath(QStringLiteral("fenwa_activity.csv"));
}

qint64 countFileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("Cannot read"), path, file);
    qint64 lines = 0;
    bool pendingText = false;
    char last = 0;
    QByteArray chunk;
    while (!(chunk = file.read(1 << 20)).isEmpty()) {
        for (char c : chunk) {
            if (c == '\n') {
                if (last != '\r') ++lines;
                pendingText = false;
            } else if (c == '\r') {
                ++lines;
                pendingText = false;
            } else {
                pendingText = true;
            }
            last = c;
        }
    }
    if (file.error() != QFileDevice::NoError) fail(QStringLiteral("Cannot read"), path, file);
    return lines + (pendingText ? 1 : 0);
}

void ActivityLogFile::append(const ActivityRecord& record) {
    const QString path = filePath();
    ensureFolder(QFileInfo(path).absolutePath());
    QFileInfo info(path);
    if (!info.exists() || info.size() == 0) {
        QSaveFile header(path);
        if (!header.open(QIODevice::WriteOnly)) fail(QStringLiteral("Cannot write"), path, header);
        header.write((activityCsvHeader() + QLatin1Char('\n')).toUtf8());
        if (!header.commit()) fail(QStringLiteral("Cannot write"), path, header);
        appendCounter_ = 0;
    }
    if (++appendCounter_ >= kActivityLogCheckEvery) {
        appendCounter_ = 0;
        if (countFileLines(path) > kActivityLogMaxRecords + 1) rewrite(readAll());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) fail(QStringLiteral("Cannot write"), path, file);
    QByteArray line;
    // A last line without its line feed gets one, so the new row starts on its own line.
    if (file.size() > 0 && file.seek(file.size() - 1)) {
        char lastByte = 0;
        if (file.read(&lastByte, 1) == 1 && lastByte != '\n') line += '\n';
    }
    line += activityCsvLine(record).toUtf8();
    line += '\n';
    if (!file.seek(file.size()) || file.write(line) != line.size() || !file.flush())
        fail(QStringLiteral("Cannot write"), path, file);
}

std::vector<ActivityRecord> ActivityLogFile::readAll() const {
    const auto data = readFileIfExists(filePath());
    if (!data || data->trimmed().isEmpty()) return {};
    const auto rows = parseCsvRows(QString::fromUtf8(*data));
    if (rows.size() < 2) return {};
    std::vector<ActivityRecord> records;
    const size_t keep = std::min<size_t>(rows.size() - 1, kActivityLogMaxRecords);
    records.reserve(keep);
    for (size_t i = rows.size(); i-- > 1 && records.size() < size_t(kActivityLogMaxRecords);) {
        if (auto r = activityFromCells(rows[i])) records.push_back(std::move(*r));
    }
    return records;
}

void ActivityLogFile::rewrite(const std::vector<ActivityRecord>& newestFirst) const {
    const QString path = filePath();
    ensureFolder(QFileInfo(path).absolutePath());
    QByteArray out = (activityCsvHeader() + QLatin1Char('\n')).toUtf8();
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
        out += activityCsvLine(*it).toUtf8();
        out += '\n';
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail(QStringLiteral("Cannot write"), path, file);
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        fail(QStringLiteral("Cannot write"), path, file);
    }
    if (!file.commit()) fail(QStringLiteral("Cannot write"), path, file);
}

void ActivityLogFile::deleteById(const QString& id) const {
    auto records = readAll();
    std::erase_if(records, [&](const ActivityRecord& r) { return r.id == id; });
    rewrite(records);
}

QCoro::Task<void> ActivityLogStore::append(ActivityRecord record) {
    auto job = [file = file_, record] { file->append(record); };
    co_await onStoreWorker(std::move(job));
}

QCoro::Task<std::vector<ActivityRecord>> ActivityLogStore::readAll() {
    auto job = [file = file_] { return file->readAll(); };
    co_return co_await onStoreWorker(std::move(job));
}

QCoro::Task<void> ActivityLogStore::rewrite(std::vector<ActivityRecord> newestFirst) {
    auto job = [file = file_, newestFirst] { file->rewrite(newestFirst); };
    co_await onStoreWorker(std::move(job));
}

QCoro::Task<void> ActivityLogStore::deleteById(QString id) {
    auto job = [file = file_, id] { file->deleteById(id); };
    co_await onStoreWorker(std::move(job));
}

QCoro::Task<void> ActivityLogStore::clear() {
    auto job = [file = file_] { file->clear(); };
    co_await onStoreWorker(std::move(job));
}

}  // namespace fenwa
