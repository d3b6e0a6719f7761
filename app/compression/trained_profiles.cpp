/*
 * Reads, ranks, describes and deletes trained profiles kept as files in one folder. The folder is
 * the source of truth: the notifier scans it on a worker and publishes the result, and a deletion
 * is followed by a new scan. A description that cannot be parsed is logged but still listed, with
 * a ratio of 0. Choosing a profile for a format works on the list already loaded and reads no
 * files.
 */
#include "compression/trained_profiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/time.h"
#include "core/worker.h"

namespace fenwa {

namespace {
const QString kProfileExt = QStringLiteral(".zl-profile");
const QString kCompressorExt = QStringLiteral(".zl-compressor");
}  // namespace

QString profilesDirectory() {
    const QString dir = appSupportDir() + QStringLiteral("/profiles");
    // mkpath also succeeds when the folder already exists, so repeated calls are harmless.
    if (!QDir().mkpath(dir)) throw Exception(QStringLiteral("Cannot create the profiles folder ") + dir);
    return dir;
}

QString compressorPathFor(const TrainedProfile& profile) {
    // replace edits its string in place, so it works on a copy and the profile keeps its own path.
    return QString(profile.profilePath).replace(kProfileExt, kCompressorExt);
}

// Builds a list entry from the file name, the JSON and the compressor beside it. Missing or
// wrongly typed keys leave the defaults in place.
static TrainedProfile readEntry(const QFileInfo& info) {
    TrainedProfile p;
    QString base = info.fileName();
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) base.truncate(dot);
    // The last extension is already cut; this removes earlier ones too, so
    // "a.zl-profile.zl-profile" is named "a".
    p.name = base.replace(kProfileExt, QString());
    p.profilePath = info.filePath();
    try {
        QFile f(p.profilePath);
        if (!f.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("Cannot open file: ") + f.errorString());
        const QByteArray bytes = f.readAll();
        // The end pointer bounds the parse by the file's length. An empty file is a parse error
        // and goes to the handler below.
        const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size());
        if (!json.is_object()) throw Exception(QStringLiteral("not a JSON object"));
        if (auto it = json.find("formats"); it != json.end() && it->is_array()) {
            // An element that is not a string is kept as its JSON text, so 7 becomes "7" and the
            // rest of the list survives.
            for (const auto& e : *it)
                p.formats << (e.is_string() ? QString::fromStdString(e.get<std::string>()) : QString::fromStdString(e.dump()));
        }
        if (auto it = json.find("avg_ratio"); it != json.end() && it->is_number()) p.avgRatio = it->get<double>();
    } catch (const std::exception& e) {
        p.avgRatio = 0.0;
        appLog(QStringLiteral("Profile"), QStringLiteral("Failed to parse ") + p.profilePath + QStringLiteral(": ") + errorText(e));
    }
    // profilePath must be set by now, as the compressor's path is derived from it. With a
    // compressor present, the size shown is the compressor's, not the description's.
    const QFileInfo compressor(compressorPathFor(p));
    p.hasCompressor = compressor.exists();
    p.sizeBytes = p.hasCompressor ? compressor.size() : info.size();
    p.modified = info.lastModified();
    return p;
}

std::vector<TrainedProfile> listTrainedProfiles(const QString& folder) {
    QDir dir(folder);
    if (!dir.exists()) return {};
    std::vector<QFileInfo> files;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!info.filePath().endsWith(kProfileExt)) continue;
        QFileInfo resolved(info);
        // Without caching, the checks below ask the file system again, so a file deleted since the
        // folder was read is noticed.
        resolved.setCaching(false);
        if (!resolved.exists() || !resolved.isFile()) continue;  // status unreadable: dropped
        files.push_back(resolved);
    }
    // The stable sort keeps files with equal times in the order the folder listing gave them.
    std::stable_sort(files.begin(), files.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    std::vector<TrainedProfile> out;
    out.reserve(files.size());
    for (const auto& f : files) out.push_back(readEntry(f));
    return out;
}

std::optional<TrainedProfile> bestProfileFor(const std::vector<TrainedProfile>& profiles, FileFormat format) {
    const QString code = formatCode(format);
    std::optional<TrainedProfile> best;
    for (const auto& p : profiles) {
        if (!p.hasCompressor || !p.formats.contains(code)) continue;
        // The first candidate is taken even at a ratio of 0; later ones must be strictly higher.
        // Ratios 4.0, 6.5, 6.5 select the second entry, which is the newer of the tied pair when
        // the list comes from listTrainedProfiles.
        if (!best || p.avgRatio > best->avgRatio) best = p;
    }
    return best;
}

QString isoLocalMillisOrMicros(qint64 micros) {
    const QString full = isoLocalMicros(micros);
    // Cuts one group of zeros at most: ".123000" becomes ".123", ".000000" becomes ".000", and
    // ".123456" stays whole.
    return full.endsWith(QStringLiteral("000")) ? full.left(full.size() - 3) : full;
}

QByteArray profileJsonText(const ProfileDescription& d) {
    Json j;
    j["version"] = 1;
    j["name"] = d.name.trimmed().toStdString();
    j["type"] = enumName(d.type).toStdString();
    j["created_at"] = isoLocalMillisOrMicros(d.createdAtMicros).toStdString();
    j["sample_count"] = d.sampleFiles.size();
    auto files = Json::array();
    for (const QString& f : d.sampleFiles) files.push_back(f.toStdString());
    j["sample_files"] = files;
    j["total_sample_bytes"] = d.totalSampleBytes;
    // The measured values start at zero, so readEntry reports a ratio of 0 for a profile in this
    // state, and bestProfileFor picks it only when no earlier or higher-rated candidate exists.
    j["avg_ratio"] = 0.0;
    j["min_ratio"] = 0.0;
    j["max_ratio"] = 0.0;
    j["avg_throughput_mbps"] = 0.0;
    auto formats = Json::array();
    for (const QString& f : d.formats) formats.push_back(f.toStdString());
    j["formats"] = formats;
    return QByteArray::fromStdString(j.dump(2, ' ', false));
}

QCoro::Task<std::vector<TrainedProfile>> TrainedProfilesNotifier::buildAsync() {
    // The folder is created inside the job as well, so a failure there arrives as the listing's
    // error.
    auto listing = runOnWorker([] { return listTrainedProfiles(profilesDirectory()); });
    auto list = co_await listing;
    co_return list;
}

QCoro::Task<void> TrainedProfilesNotifier::refresh() {
    const RunGuard run = runs_.join(this);
    setState(AsyncValue<std::vector<TrainedProfile>>::loading());
    try {
        auto listing = buildAsync();
        auto list = co_await listing;
        // The guard is tested after the await because the notifier may have gone in the meantime;
        // a stale run must not touch its state.
        if (run) setData(std::move(list));
    } catch (...) {
        // The prefix is stripped because future() wraps this text in a new Exception, whose text
        // form adds it again.
        if (run)
            setState(AsyncValue<std::vector<TrainedProfile>>::error(
                stripExceptionPrefix(errorText(std::current_exception()))));
    }
}

QCoro::Task<std::vector<TrainedProfile>> TrainedProfilesNotifier::future() {
    auto loading = ready();
    // A false answer means the notifier no longer exists, so state() must not be read after it.
    if (!co_await loading) throw storeGoneError();
    if (state().hasError()) throw Exception(state().errorText());
    co_return state().value();
}

QCoro::Task<void> deleteTrainedProfileFiles(TrainedProfilesNotifier& profiles, TrainedProfile profile) {
    // The pointer turns null if the notifier is destroyed during the removal, and it is tested
    // before the reference is used again.
    QPointer<NotifierBase> target(&profiles);
    auto removing = runOnWorker([path = profile.profilePath] { return QFile::remove(path); });
    const bool removed = co_await removing;
    // A file that could not be removed leaves the list as it is, without a rescan.
    if (!removed || !target) co_return;
    auto refreshing = profiles.refresh();
    co_await refreshing;
}

}  // namespace fenwa
