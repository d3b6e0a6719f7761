#include "compression/training_session.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include "compression/trained_profiles.h"
#include "formats/detection/format_detection.h"
#include "core/errors.h"
#include "core/time.h"
#include "model/exceptions.h"

namespace fenwa {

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

std::optional<QString> profileNameProblem(const QString& name) {
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QStringLiteral("A profile name cannot contain \"/\", \"\\\" or NUL characters.");
    return std::nullopt;
}

TrainingSession::TrainingSession(ProviderContainer& container, Trainer trainer, ProfileType type, QString name,
                                 QObject* parent)
    : QObject(parent), container_(container), trainer_(std::move(trainer)), profileType_(type), name_(std::move(name)) {}

void TrainingSession::setProfileType(ProfileType type) {
    profileType_ = type;
    changed();
}

void TrainingSession::setName(const QString& name) {
    name_ = name;
    if (phase_ == TrainPhase::setup) errorText_.reset();  // a refused name's message goes with it
    changed();
}

bool TrainingSession::canTrain() const {
    return phase_ == TrainPhase::setup && !name_.trimmed().isEmpty() && !samples_.empty();
}

QCoro::Task<int> TrainingSession::addFiles(QStringList paths) {
    QPointer<TrainingSession> self(this);
    int skipped = 0;
    for (const QString& path : paths) {
        if (path.isEmpty()) continue;
        bool listed = false;
        for (const auto& s : samples_) listed = listed || s.path == path;
        if (listed) continue;
        const qint64 size = QFileInfo(path).size();
        auto detecting = detectFileFormat(path);
        const FileFormat format = co_await detecting;
        if (!self || closed_) co_return skipped;
        if (isAcceptedSampleFormat(format)) {
            samples_.push_back({path, size, formatCode(format)});
            changed();
        } else {
            ++skipped;
        }
    }
    co_return skipped;
}

QCoro::Task<int> TrainingSession::addFolder(QString folder) {
    QStringList files;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        files << info.filePath();
    auto adding = addFiles(files);
    const int skipped = co_await adding;
    co_return skipped;
}

void TrainingSession::removeSample(int index) {
    if (index < 0 || index >= int(samples_.size())) return;
    samples_.erase(samples_.begin() + index);
    changed();
}

void TrainingSession::cancel() {
    cancelled_ = true;
    if (elapsedTimer_) elapsedTimer_->stop();
    close();
}

void TrainingSession::close() { closed_ = true; }

void TrainingSession::fail(const QString& text) {
    if (elapsedTimer_) elapsedTimer_->stop();
    if (closed_) return;
    errorText_ = text;
    for (auto& s : samples_) s.failed = true;
    changed();
}

QCoro::Task<void> TrainingSession::startTraining() {
    const QString name = name_.trimmed();
    if (name.isEmpty() || samples_.empty() || phase_ != TrainPhase::setup) co_return;
    if (const auto problem = profileNameProblem(name)) {
        // Refused before anything starts; the dialog stays in its set-up view.
        errorText_ = *problem;
        changed();
        co_return;
    }
    QPointer<TrainingSession> self(this);
    phase_ = TrainPhase::running;
    overallProgress_ = 0.0;
    cancelled_ = false;
    elapsedSeconds_ = 0;
    errorText_.reset();
    changed();
    elapsedTimer_ = new QTimer(this);
    connect(elapsedTimer_, &QTimer::timeout, this, [this] {
        if (closed_ || cancelled_) return;
        ++elapsedSeconds_;
        changed();
    });
    elapsedTimer_->start(1000);

    QString folder;
    try {
        folder = profilesDirectory();
    } catch (...) {
        fail(fenwa::errorText(std::current_exception()));
        co_return;
    }
    const QString profilePath = folder + QLatin1Char('/') + name + QStringLiteral(".zl-profile");
    const QString compressorPath = folder + QLatin1Char('/') + name + QStringLiteral(".zl-compressor");
    QStringList paths;
    for (const auto& s : samples_) paths << s.path;
    const int typedFlag = profileType_ == ProfileType::generic ? 0 : 1;
    if (!closed_) {
        for (auto& s : samples_) s.progress = 0.5;
        overallProgress_ = 0.3;
        changed();
    }

    std::optional<QString> failure;
    try {
        const Trainer trainer = trainer_;  // lives in this frame while the call runs
        auto training = trainer(paths, compressorPath, typedFlag);
        co_await training;
    } catch (const TrainingException& e) {
        failure = e.message();
    } catch (...) {
        failure = fenwa::errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        fail(*failure);
        co_return;
    }
    if (cancelled_ || closed_) co_return;
    for (auto& s : samples_) {
        s.progress = 1.0;
        s.done = true;
    }
    overallProgress_ = 1.0;
    elapsedTimer_->stop();
    changed();

    sampleCount_ = int(samples_.size());
    ProfileDescription d;
    d.name = name;
    d.type = profileType_;
    d.createdAtMicros = nowMicros();
    for (const auto& s : samples_) {
        d.sampleFiles << QFileInfo(s.path).fileName();
        d.totalSampleBytes += s.sizeBytes;
        if (!d.formats.contains(s.formatCode)) d.formats << s.formatCode;
    }
    QSaveFile out(profilePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(profileJsonText(d)) < 0 || !out.commit()) {
        fail(QStringLiteral("Cannot write ") + profilePath + QStringLiteral(": ") + out.errorString());
        co_return;
    }
    auto refreshing = container_.notifier(trainedProfilesProvider).refresh();
    co_await refreshing;
    if (!self || closed_) co_return;
    phase_ = TrainPhase::done;
    changed();
}

}  // namespace fenwa
