#include "model/activity_log_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>

#include "core/atomic_file.h"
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
    QMutexLocker lock(&pathMutex_);
    if (path_.isEmpty())
        path_ = QDir(folder_.isEmpty() ? appSupportDir() : folder_).filePath(QStringLiteral("fenwa_activity.csv"));
    return path_;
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
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        ensureFolder(QFileInfo(path).absolutePath());
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) fail(QStringLiteral("Cannot write"), path, file);
    }
    QByteArray out;
    if (file.size() == 0) {  // a new or empty file starts with the header
        out = (activityCsvHeader() + QLatin1Char('\n')).toUtf8();
        appendCounter_ = 0;
    }
    if (++appendCounter_ >= kActivityLogCheckEvery) {
        appendCounter_ = 0;
        if (countFileLines(path) > kActivityLogMaxRecords + 1) {
            file.close();
            rewrite(readAll());
            if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) fail(QStringLiteral("Cannot write"), path, file);
        }
    }
    // A last line without its line feed gets one, so the new row starts on its own line. A file
    // of the size this process left it in ends with our own line feed.
    if (out.isEmpty() && file.size() != sizeAfterAppend_ && file.seek(file.size() - 1)) {
        char lastByte = 0;
        if (file.read(&lastByte, 1) == 1 && lastByte != '\n') out += '\n';
    }
    out += activityCsvLine(record).toUtf8();
    out += '\n';
    sizeAfterAppend_ = -1;
    if (file.write(out) != out.size() || !file.flush()) fail(QStringLiteral("Cannot write"), path, file);
    sizeAfterAppend_ = file.size();
}

std::vector<ActivityRecord> ActivityLogFile::readAll() const {
    const auto data = readFileIfExists(filePath());
    if (!data || data->trimmed().isEmpty()) return {};
    const QString text = QString::fromUtf8(*data);
    std::vector<ActivityRecord> records;
    bool header = true;
    forEachCsvRow(text, [&](const std::vector<QStringView>& cells) {
        if (header) {
            header = false;
            return;
        }
        if (auto r = activityFromCells(cells)) records.push_back(std::move(*r));
    });
    std::reverse(records.begin(), records.end());
    if (records.size() > size_t(kActivityLogMaxRecords)) records.resize(kActivityLogMaxRecords);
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
    try {
        writeFileAtomically(path, out);
    } catch (const AtomicFileError& e) {
        throw Exception(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + e.reason());
    }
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
