#include "model/activity_log_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <deque>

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
        checkedThisRun_ = true;
    }
    // The first append of a run checks too: runs that each add fewer than 500 records would
    // otherwise let the file grow without end.
    if (++appendCounter_ >= kActivityLogCheckEvery || !checkedThisRun_) {
        appendCounter_ = 0;
        checkedThisRun_ = true;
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

namespace {

// Finds where complete CSV rows end in text read piece by piece, reading quotes as forEachCsvRow
// does: a quote opens a quoted part only at the start of a cell, "" inside it is a quote, and text
// after the closing quote joins the cell. Line ends inside a quoted part do not end the row.
class CsvRowEnds {
public:
    // Scans data from where the last call stopped; returns the end of the last complete row in it
    // (0 when none). A CR at the very end waits for the next piece: it may be the start of CR LF.
    qsizetype scan(const QByteArray& data) {
        qsizetype lastEnd = 0;
        const char* p = data.constData();
        const qsizetype n = data.size();
        for (qsizetype i = scanned_; i < n; ++i) {
            const char c = p[i];
            switch (state_) {
            case State::quoted:
                if (c == '"') state_ = State::quoteSeen;
                continue;
            case State::quoteSeen:
                if (c == '"') {
                    state_ = State::quoted;
                    continue;
                }
                break;
            case State::cellStart:
                if (c == '"') {
                    state_ = State::quoted;
                    continue;
                }
                break;
            case State::plain: break;
            }
            if (c == ',') {
                state_ = State::cellStart;
            } else if (c == '\n' || c == '\r') {
                if (c == '\r' && i + 1 == n) {  // CR LF may be split between two pieces
                    scanned_ = i;
                    state_ = State::plain;
                    return lastEnd;
                }
                if (c == '\r' && p[i + 1] == '\n') ++i;
                lastEnd = i + 1;
                state_ = State::cellStart;
            } else {
                state_ = State::plain;
            }
        }
        scanned_ = n;
        return lastEnd;
    }
    // The caller dropped the first `count` bytes of its data.
    void dropped(qsizetype count) { scanned_ -= count; }

private:
    enum class State { cellStart, plain, quoted, quoteSeen };
    State state_ = State::cellStart;
    qsizetype scanned_ = 0;
};

}  // namespace

std::vector<ActivityRecord> ActivityLogFile::readAll() const {
    const QString path = filePath();
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("Cannot read"), path, file);
    // Row by row, keeping only the newest 10,000 records: memory stays the same however long the
    // file has grown.
    std::deque<ActivityRecord> newest;
    bool header = true;
    auto readRows = [&](QByteArrayView rows) {
        forEachCsvRow(QString::fromUtf8(rows), [&](const std::vector<QStringView>& cells) {
            if (header) {
                header = false;
                return;
            }
            if (auto r = activityFromCells(cells)) {
                newest.push_back(std::move(*r));
                if (newest.size() > size_t(kActivityLogMaxRecords)) newest.pop_front();
            }
        });
    };
    CsvRowEnds rowEnds;
    QByteArray pending;
    bool onlyBlanks = true;  // a file of white space holds no header either
    for (;;) {
        const QByteArray piece = file.read(1 << 20);
        if (piece.isEmpty()) break;
        if (onlyBlanks && !piece.trimmed().isEmpty()) onlyBlanks = false;
        pending += piece;
        if (onlyBlanks) continue;
        const qsizetype end = rowEnds.scan(pending);
        if (end == 0) continue;
        readRows(QByteArrayView(pending.constData(), end));
        pending.remove(0, end);
        rowEnds.dropped(end);
    }
    if (file.error() != QFileDevice::NoError) fail(QStringLiteral("Cannot read"), path, file);
    if (onlyBlanks) return {};
    if (!pending.isEmpty()) readRows(pending);
    return std::vector<ActivityRecord>(std::make_move_iterator(newest.rbegin()), std::make_move_iterator(newest.rend()));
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
    auto appending = onStoreWorker(std::move(job));
    co_await appending;
}

QCoro::Task<std::vector<ActivityRecord>> ActivityLogStore::readAll() {
    auto job = [file = file_] { return file->readAll(); };
    auto reading = onStoreWorker(std::move(job));
    co_return co_await reading;
}

QCoro::Task<void> ActivityLogStore::rewrite(std::vector<ActivityRecord> newestFirst) {
    auto job = [file = file_, newestFirst] { file->rewrite(newestFirst); };
    auto rewriting = onStoreWorker(std::move(job));
    co_await rewriting;
}

QCoro::Task<void> ActivityLogStore::deleteById(QString id) {
    auto job = [file = file_, id] { file->deleteById(id); };
    auto deleting = onStoreWorker(std::move(job));
    co_await deleting;
}

QCoro::Task<void> ActivityLogStore::clear() {
    auto job = [file = file_] { file->clear(); };
    auto clearing = onStoreWorker(std::move(job));
    co_await clearing;
}

}  // namespace fenwa
