/*
 * Gathers training samples, runs one training call and writes a description of the result,
 * publishing each change through publish() so that a watching dialog can redraw. Slow work runs on
 * a worker or in the trainer, and after such a wait the code checks its run guard before touching
 * the session, which may be closed or deleted by then. The phase moves from setup to running to
 * done and is not set back, so a session trains once.
 */
#include "compression/training_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "compression/trained_profiles.h"
#include "formats/detection/format_detection.h"
#include "core/atomic_file.h"
#include "core/errors.h"
#include "core/time.h"
#include "core/worker.h"

namespace fenwa {

// The default branch accepts, so a new FileFormat value counts as a usable sample until it is
// listed here. unknown is also what addFiles keeps when detection throws, which is how unreadable
// files end up refused.
bool isAcceptedSampleFormat(FileFormat f) {
    switch (f) {
    case FileFormat::xlsx:
    case FileFormat::zl:
    case FileFormat::czl:
    case FileFormat::unknown: return false;
    default: return true;
    }
}

const QStringList& sampleFileExtensions() {
    static const QStringList ext = {"json", "jsonl", "ndjson", "csv", "tsv", "parquet", "parq", "arrow", "feather", "bson",
                                    "npy", "npz", "pb", "proto", "db", "sqlite", "sqlite3", "db3", "s3db", "sql",
                                    "log", "out", "err", "clf", "syslog", "access", "gguf", "safetensors", "h5", "hdf5"};
    return ext;
}

QString skippedSamplesMessage(int n) {
    return QString::number(n) + QStringLiteral(" file") + (n == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" skipped — unsupported format. OpenZL training requires structured data: JSON, CSV, Parquet, "
                          "BSON, NumPy, or Protobuf.");
}

// The name is later joined to the profiles folder and a suffix, so a separator in it would point
// the path at another directory. An empty name passes here; startTraining turns it away
// beforehand.
std::optional<QString> profileNameProblem(const QString& name) {
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QStringLiteral("A profile name cannot contain \"/\", \"\\\" or NUL characters.");
    return std::nullopt;
}

TrainingSession::TrainingSession(ProviderContainer& container, Trainer trainer, ProfileType type, QString name,
                                 QObject* parent)
    : LocalNotifier({.profileType = type, .name = std::move(name)}, parent),
      container_(container),
      trainer_(std::move(trainer)) {}

void TrainingSession::setProfileType(ProfileType type) { publish({.profileType = type}); }

void TrainingSession::setName(const QString& name) {
    // A refused name's message goes with it.
    publish({.name = name, .clearError = state().phase == TrainPhase::setup});
}

// The name is trimmed first, so one made of blanks counts as missing.
bool TrainingSession::canTrain() const {
    return state().phase == TrainPhase::setup && !state().name.trimmed().isEmpty() && !state().samples.empty();
}

QCoro::Task<int> TrainingSession::addFiles(QStringList paths) {
    int skipped = 0;
    if (closed_) co_return skipped;
    const RunGuard open = open_.join(this);
    for (const QString& path : paths) {
        if (path.isEmpty()) continue;
        bool listed = false;
        // The list is read afresh for each path because it can change during the wait below. Paths
        // are compared as plain text, and a path already listed is passed over without counting as
        // skipped.
        for (const auto& s : state().samples) listed = listed || s.path == path;
        if (listed) continue;
        struct Probe {
            qint64 size = 0;
            FileFormat format = FileFormat::unknown;
        };
        auto probing = runOnWorker([path] {
            // The size is taken before detection, so it survives a detection that throws.
            Probe probe{QFileInfo(path).size()};
            try {
                probe.format = detectFileFormatNow(path);
            } catch (const std::exception&) {
                // Unreadable: skipped like a refused kind, and the other files still come in.
            }
            return probe;
        });
        const auto [size, format] = co_await probing;
        // This check has to come before any use of state(), since the session may have been
        // deleted during the wait. skipped lives in the coroutine frame and can still be returned.
        if (!open) co_return skipped;
        if (isAcceptedSampleFormat(format)) {
            // Copied after the wait, so samples removed or added in the meantime are not
            // overwritten by an older list.
            auto samples = state().samples;
            samples.push_back({path, size, formatCode(format)});
            publish({.samples = std::move(samples)});
        } else {
            ++skipped;
        }
    }
    co_return skipped;
}

QCoro::Task<int> TrainingSession::addFolder(QString folder) {
    if (closed_) co_return 0;
    const RunGuard open = open_.join(this);  // the dialog may close, and delete this, meanwhile
    auto listing = runOnWorker([folder] {
        QStringList files;
        // Lists hidden files too but does not go down into subfolders.
        for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
            files << info.filePath();
        return files;
    });
    const QStringList files = co_await listing;
    if (!open) co_return 0;
    auto adding = addFiles(files);
    const int skipped = co_await adding;
    co_return skipped;
}

void TrainingSession::removeSample(int index) {
    if (index < 0 || index >= int(state().samples.size())) return;
    auto samples = state().samples;
    samples.erase(samples.begin() + index);
    publish({.samples = std::move(samples)});
}

void TrainingSession::cancel() {
    // Published before close(), while the session still counts as open. The trainer itself is not
    // interrupted.
    publish({.cancelled = true});
    close();
}

void TrainingSession::close() {
    // The timer exists only once training has started, hence the null test. Calling close() again
    // is harmless, and nothing sets closed_ back.
    if (elapsedTimer_) elapsedTimer_->stop();
    closed_ = true;
    open_.invalidate();
}

// One call trains on all samples together, so a failure marks each of them. The phase is left at
// running, which keeps canTrain() false after a failed run.
void TrainingSession::fail(const QString& text) {
    if (elapsedTimer_) elapsedTimer_->stop();
    if (closed_) return;
    auto samples = state().samples;
    for (auto& s : samples) s.failed = true;
    publish({.samples = std::move(samples), .errorText = text});
}

QCoro::Task<void> TrainingSession::startTraining() {
    const QString name = state().name.trimmed();
    // Once the phase below is published as running, a second call stops here, as that happens
    // before the first wait.
    if (closed_ || name.isEmpty() || state().samples.empty() || state().phase != TrainPhase::setup) co_return;
    if (const auto problem = profileNameProblem(name)) {
        // Refused before anything starts; the dialog stays in its set-up view.
        publish({.errorText = *problem});
        co_return;
    }
    const RunGuard open = open_.join(this);
    publish({.phase = TrainPhase::running,
             .overallProgress = 0.0,
             .elapsedSeconds = 0,
             .cancelled = false,
             .clearError = true});
    elapsedTimer_ = new QTimer(this);
    connect(elapsedTimer_, &QTimer::timeout, this, [this] {
        if (closed_ || state().cancelled) return;
        publish({.elapsedSeconds = state().elapsedSeconds + 1});
    });
    elapsedTimer_->start(1000);

    QString folder;
    try {
        auto locating = runOnWorker([] { return profilesDirectory(); });
        folder = co_await locating;
    } catch (...) {
        if (open) fail(fenwa::errorText(std::current_exception()));
        co_return;
    }
    if (!open) co_return;
    // Uses the trimmed name: " logs " gives logs.zl-profile and logs.zl-compressor side by side.
    const QString profilePath = folder + QLatin1Char('/') + name + QStringLiteral(".zl-profile");
    const QString compressorPath = folder + QLatin1Char('/') + name + QStringLiteral(".zl-compressor");
    QStringList paths;
    for (const auto& s : state().samples) paths << s.path;
    const int typedFlag = state().profileType == ProfileType::generic ? 0 : 1;
    {
        auto samples = state().samples;
        // Fixed marks, not measurements: the trainer reports no progress, so the bars stay here
        // until it returns.
        for (auto& s : samples) s.progress = 0.5;
        publish({.samples = std::move(samples), .overallProgress = 0.3});
    }

    std::optional<QString> failure;
    try {
        const Trainer trainer = trainer_;  // lives in this frame while the call runs
        auto training = trainer(paths, compressorPath, typedFlag);
        co_await training;
    } catch (const TrainingException& e) {
        // Only stored here, so that the guard is checked once for success and failure alike before
        // the session is touched.
        failure = e.message();
    } catch (...) {
        failure = fenwa::errorText(std::current_exception());
    }
    if (!open) co_return;  // closed or destroyed meanwhile: nothing more is shown
    if (failure) {
        fail(*failure);
        co_return;
    }
    auto samples = state().samples;
    for (auto& s : samples) {
        s.progress = 1.0;
        s.done = true;
    }
    elapsedTimer_->stop();
    // The progress is full now, but the phase stays running until the description is written and
    // the profile list refreshed.
    publish({.samples = samples, .overallProgress = 1.0, .sampleCount = int(samples.size())});

    ProfileDescription d;
    d.name = name;
    d.type = state().profileType;
    d.createdAtMicros = nowMicros();
    for (const auto& s : samples) {
        d.sampleFiles << QFileInfo(s.path).fileName();
        d.totalSampleBytes += s.sizeBytes;
        // Each format is listed once, in order of first appearance, while names and sizes are
        // taken for each sample. Two JSON samples of 100 and 50 bytes give two names, a total of
        // 150 and one format.
        if (!d.formats.contains(s.formatCode)) d.formats << s.formatCode;
    }
    try {
        auto writing = runOnWorker([profilePath, text = profileJsonText(d)] { writeFileAtomically(profilePath, text); });
        co_await writing;
    } catch (const AtomicFileError& e) {
        if (open) fail(QStringLiteral("Cannot write ") + profilePath + QStringLiteral(": ") + e.reason());
        co_return;
    }
    if (!open) {
        // Closed while the description was written: a closed session leaves none.
        startOnWorker([profilePath] { QFile::remove(profilePath); });
        co_return;
    }
    // Awaited before done is published, so whoever reacts to done comes after the refresh.
    auto refreshing = container_.notifier(trainedProfilesProvider).refresh();
    co_await refreshing;
    if (!open) co_return;
    publish({.phase = TrainPhase::done});
}

}  // namespace fenwa
