#pragma once

#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

#include "core/providers.h"
#include "model/activity_record.h"

namespace fenwa {

inline constexpr int kActivityLogMaxRecords = 10000;
inline constexpr int kActivityLogCheckEvery = 500;

// "fenwa_activity.csv" itself: blocking calls, run by ActivityLogStore on the store worker.
class ActivityLogFile {
public:
    // folder empty: the application-support folder.
    explicit ActivityLogFile(QString folder = {}) : folder_(std::move(folder)) {}

    QString filePath() const;
    // Appends one line, writing the header first into a missing or empty file; the first append of
    // a run and every 500th after it trim a file of more than 10,000 records to the newest 10,000
    // first, so the file never holds more than 10,000 records and the appends of one run.
    void append(const ActivityRecord& record);
    // The records newest first, at most 10,000; rows that cannot be read are skipped. Reads the file
    // piece by piece, so a long file costs no more memory than 10,000 records.
    std::vector<ActivityRecord> readAll() const;
    // Replaces the file with the header and the records (given newest first) oldest first.
    void rewrite(const std::vector<ActivityRecord>& newestFirst) const;
    // Removes the rows whose id (their timestamp text) is the given one.
    void deleteById(const QString& id) const;
    void clear() const { rewrite({}); }

private:
    QString folder_;
    mutable QMutex pathMutex_;
    mutable QString path_;  // resolved on first use
    int appendCounter_ = 0;
    bool checkedThisRun_ = false;  // the line count was checked (or the header written) in this run
    qint64 sizeAfterAppend_ = -1;
};

// Lines of a file, split at LF, CR LF or CR; a last line without terminator counts.
qint64 countFileLines(const QString& path);

// The process's activity log. Every operation runs on the store worker in the order called, so
// appends, deletes and rewrites never interleave. A failed append fails only its own call.
class ActivityLogStore {
public:
    explicit ActivityLogStore(QString folder = {}) : file_(std::make_shared<ActivityLogFile>(std::move(folder))) {}

    QCoro::Task<void> append(ActivityRecord record);
    QCoro::Task<std::vector<ActivityRecord>> readAll();
    QCoro::Task<void> rewrite(std::vector<ActivityRecord> newestFirst);
    QCoro::Task<void> deleteById(QString id);
    QCoro::Task<void> clear();

    QString filePath() const { return file_->filePath(); }

private:
    std::shared_ptr<ActivityLogFile> file_;  // touched only on the store worker
};

using ActivityLogStorePtr = std::shared_ptr<ActivityLogStore>;
inline const Provider<ActivityLogStorePtr> activityLogStoreProvider(
    "activityLogStore", [](Ref&) { return std::make_shared<ActivityLogStore>(); });

}  // namespace fenwa
