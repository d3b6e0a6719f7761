/*
 * Folds activity records into running totals and keeps them in one JSON file. A load uses the
 * stored totals when their schema is 3 or newer; otherwise it replays the activity log through
 * apply() and tries to save the result. Each later record waits for its turn and for that load,
 * folds into the published totals, and is published only once the save has succeeded. The notifier
 * does its file work on the store worker, so the calling thread is not blocked by the disk.
 */
#include "model/usage_stats.h"

#include <QDir>

#include <algorithm>
#include <cmath>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/paths.h"
#include "model/store_io.h"

namespace fenwa {

UsageStats UsageStats::apply(const ActivityRecord& r) const {
    UsageStats s = *this;
    const QString& op = r.operation;
    if (op == QLatin1String("compress")) {
        ++s.compressRuns;
        s.totalOriginalMb += r.inputSizeMb;
        s.totalCompressedMb += r.outputSizeMb;
        // Clamped for each run, so output larger than its input does not cancel earlier savings.
        // Runs of 10 to 4 MB and 10 to 12 MB save 6 + 0 = 6 MB, although the original and
        // compressed totals, 20 and 16, differ by only 4.
        s.totalSavedMb += std::max(0.0, r.inputSizeMb - r.outputSizeMb);
        s.sumRatios += r.ratio;
        if (r.ratio > s.bestRatio) s.bestRatio = r.ratio;
    } else if (op == QLatin1String("convert")) {
        ++s.convertRuns;
        s.totalConvertedMb += r.inputSizeMb;
    } else if (op == QLatin1String("cloud")) {
        ++s.cloudRuns;
        s.totalUploadedMb += r.inputSizeMb;
    } else if (op == QLatin1String("batch")) {
        ++s.batchRuns;
    }
    // A batch record adds to its run count but not to the processed size. An operation that
    // matches no branch above still adds its input size here.
    if (op != QLatin1String("batch")) s.totalProcessedMb += r.inputSizeMb;
    s.schemaVersion = 3;
    return s;
}

namespace {
// JSON numbers always carry a fraction here, so 0 is written as 0.0.
Json total(double v) { return Json(v); }

qint64 countOr(const Json& o, const char* key, qint64 fallback) {
    const Json& v = member(o, key);
    if (v.is_null()) return fallback;
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d)) throw Exception(QStringLiteral("Bad count"));
        // Truncates toward zero, so a stored 7.9 is read as 7.
        return qint64(std::trunc(d));
    }
    throw Exception(QStringLiteral("\"%1\" must be a number").arg(QString::fromLatin1(key)));
}

double totalOr(const Json& o, const char* key) {
    const Json& v = member(o, key);
    if (v.is_null()) return 0.0;
    if (!v.is_number()) throw Exception(QStringLiteral("\"%1\" must be a number").arg(QString::fromLatin1(key)));
    return v.get<double>();
}
}  // namespace

Json UsageStats::toJson() const {
    Json j = Json::object();
    // Written as 3 whatever the field holds, so a saved file passes the schema test in
    // buildAsync() and is not rebuilt at the next load.
    j["schemaVersion"] = 3;
    j["compressRuns"] = compressRuns;
    j["convertRuns"] = convertRuns;
    j["cloudRuns"] = cloudRuns;
    j["batchRuns"] = batchRuns;
    j["totalOriginalMb"] = total(totalOriginalMb);
    j["totalCompressedMb"] = total(totalCompressedMb);
    j["totalSavedMb"] = total(totalSavedMb);
    j["sumRatios"] = total(sumRatios);
    j["bestRatio"] = total(bestRatio);
    j["totalProcessedMb"] = total(totalProcessedMb);
    j["totalUploadedMb"] = total(totalUploadedMb);
    j["totalConvertedMb"] = total(totalConvertedMb);
    return j;
}

UsageStats UsageStats::fromJson(const Json& o) {
    UsageStats s;
    // A file without a version counts as schema 1, which sends buildAsync() to the activity log.
    s.schemaVersion = int(countOr(o, "schemaVersion", 1));
    s.compressRuns = countOr(o, "compressRuns", 0);
    s.convertRuns = countOr(o, "convertRuns", 0);
    s.cloudRuns = countOr(o, "cloudRuns", 0);
    s.batchRuns = countOr(o, "batchRuns", 0);
    s.totalOriginalMb = totalOr(o, "totalOriginalMb");
    s.totalCompressedMb = totalOr(o, "totalCompressedMb");
    s.totalSavedMb = totalOr(o, "totalSavedMb");
    s.sumRatios = totalOr(o, "sumRatios");
    s.bestRatio = totalOr(o, "bestRatio");
    s.totalProcessedMb = totalOr(o, "totalProcessedMb");
    s.totalUploadedMb = totalOr(o, "totalUploadedMb");
    s.totalConvertedMb = totalOr(o, "totalConvertedMb");
    return s;
}

namespace {
UsageStats parseStats(const QByteArray& data) {
    const Json o = parseJson(data);
    if (!o.is_object()) throw Exception(QStringLiteral("Expected a JSON object"));
    return UsageStats::fromJson(o);
}
}  // namespace

// Unlike readStore(), this leaves a damaged file where it is and logs nothing, so the caller
// cannot tell it from a missing one.
UsageStats readUsageStatsFile(const QString& path) {
    try {
        const auto data = readFileIfExists(path);
        return data ? parseStats(*data) : UsageStats{};
    } catch (const std::exception&) {
        return UsageStats{};
    }
}

void writeUsageStatsFile(const QString& path, const UsageStats& stats) {
    // A file of an older schema still parses, so it is simply replaced; one that parseStats()
    // rejects is moved aside first.
    writeFileWhole(path, compactJson(stats.toJson()), acceptedBy(&parseStats));
}

QString UsageStatsNotifier::filePath() const {
    return QDir(folder_.isEmpty() ? appSupportDir() : folder_).filePath(QStringLiteral("fenwa_stats.json"));
}

QCoro::Task<UsageStats> UsageStatsNotifier::buildAsync() {
    const RunGuard run = runs_.join(this);
    QString path;
    try {
        path = filePath();
    } catch (const std::exception&) {
        // Without a path there is no file to read or save, so the totals start at zero and the log
        // is not replayed.
        co_return UsageStats{};
    }
    // A file that cannot be read is set aside and, like a missing one, rebuilt from the log.
    auto job = [path] { return readStore<std::optional<UsageStats>>(path, [](const QByteArray& data) { return parseStats(data); }); };
    auto reading = onStoreWorker(std::move(job));
    const StoreRead<std::optional<UsageStats>> stored = co_await reading;
    // The notifier may be gone after the wait, so a stale run must return before container() is
    // used below.
    if (!run) co_return stored.value.value_or(UsageStats{});
    if (stored.unreadable) appLog(QStringLiteral("UsageStats"), unreadableStoreLogText(*stored.unreadable));
    // The optional tells "no usable file" from stored totals of zero. A plain UsageStats would
    // start with schemaVersion 3, pass this test and skip the rebuild.
    if (stored.value && stored.value->schemaVersion > 2) co_return *stored.value;
    // No file, one that could not be read, or one of an older schema: rebuild from the activity log.
    auto log = container().read(activityLogStoreProvider);
    std::vector<ActivityRecord> records;
    try {
        records = co_await log->readAll();
    } catch (const std::exception&) {
        co_return UsageStats{};  // the log cannot be read now: keep the file for a later rebuild
    }
    UsageStats rebuilt;
    // Replays from the last entry to the first. Counts and the best ratio come out the same in
    // either order; only the rounding of the floating-point sums can differ.
    for (auto it = records.rbegin(); it != records.rend(); ++it) rebuilt = rebuilt.apply(*it);
    try {
        auto save = [path, rebuilt] { writeUsageStatsFile(path, rebuilt); };
        auto saving = onStoreWorker(std::move(save));
        co_await saving;
    } catch (const std::exception&) {
        // Kept in memory; the next record() writes the file.
    }
    co_return rebuilt;
}

QCoro::Task<void> UsageStatsNotifier::record(ActivityRecord record) {
    const RunGuard run = runs_.join(this);
    // One record at a time, in call order, so that two records never fold over the same totals.
    QCoro::Task<TurnChain::Turn> queued = records_.take();
    // The turn lives until the coroutine ends, so it covers the save and setData(). Given up
    // earlier, it would let the next record start from totals that lack this one.
    const TurnChain::Turn turn = co_await queued;
    if (!run) co_return;
    // Folding before the load has finished would start from empty totals and then save them over
    // the stored ones.
    co_await ready();
    if (!run) co_return;
    const UsageStats next = state().valueOr(UsageStats{}).apply(record);
    // On the store worker: flushing the file to disk can take longer than a frame.
    auto save = [path = filePath(), next] { writeUsageStatsFile(path, next); };
    auto saving = onStoreWorker(std::move(save));
    // A failed save throws to the caller from here, so the record is counted neither in the file
    // nor in the published state.
    co_await saving;
    // By now the file already includes the record; a stale run skips only the publishing.
    if (!run) co_return;
    setData(next);
}

}  // namespace fenwa
