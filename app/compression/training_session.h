#pragma once

// One training dialog's state and operations: the samples chosen by the user, one training call,
// and the ".zl-profile" description written after a success. The dialog only draws the session
// and forwards its buttons.

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/providers.h"
#include "model/enums.h"

class QTimer;

namespace fenwa {

struct TrainingSample {
    QString path;
    qint64 sizeBytes = 0;
    QString formatCode;
    double ratio = 0.0;
    double progress = 0.0;
    bool done = false;
    bool failed = false;
    bool operator==(const TrainingSample&) const = default;
};

// File kinds a sample may have (by detection, not by extension).
bool isAcceptedSampleFormat(FileFormat format);
// The 30 extensions of the sample file picker, in order.
const QStringList& sampleFileExtensions();
// "n file(s) skipped — unsupported format. ..."
QString skippedSamplesMessage(int count);
// A message when the name cannot name profile files ("/", "\" or NUL), else none.
std::optional<QString> profileNameProblem(const QString& name);

// A QObject for its timer and guarded pointers; changes are announced through onChanged (no moc:
// model/enums.h holds names that are macros to it).
class TrainingSession : public QObject {
public:
    // Writes a compressor for the samples at outputPath; raises on failure. It must not depend on
    // the session staying alive (the dialog may close while it runs).
    using Trainer = std::function<QCoro::Task<void>(QStringList samplePaths, QString outputPath, int typedFlag)>;

    explicit TrainingSession(ProviderContainer& container, Trainer trainer, ProfileType type = ProfileType::generic,
                             QString name = {}, QObject* parent = nullptr);

    TrainPhase phase() const { return phase_; }
    ProfileType profileType() const { return profileType_; }
    void setProfileType(ProfileType type);
    const QString& name() const { return name_; }
    void setName(const QString& name);
    const std::vector<TrainingSample>& samples() const { return samples_; }
    double overallProgress() const { return overallProgress_; }
    int elapsedSeconds() const { return elapsedSeconds_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    int sampleCount() const { return sampleCount_; }
    bool cancelled() const { return cancelled_; }
    // "Train" is offered in the setup phase with a name and at least one sample.
    bool canTrain() const;

    // Adds the accepted files (in order) not yet listed; returns how many were skipped.
    QCoro::Task<int> addFiles(QStringList paths);
    // Adds the accepted files directly inside the folder.
    QCoro::Task<int> addFolder(QString folder);
    void removeSample(int index);
    // Runs one training from the current state.
    QCoro::Task<void> startTraining();
    // Stops the elapsed time and closes; a running call finishes but writes no description.
    void cancel();
    // The dialog went away: late results are dropped.
    void close();

    // Called after every change (the dialog redraws).
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

private:
    void changed() {
        if (onChanged_) onChanged_();
    }
    void fail(const QString& text);

    ProviderContainer& container_;
    Trainer trainer_;
    TrainPhase phase_ = TrainPhase::setup;
    ProfileType profileType_;
    QString name_;
    std::vector<TrainingSample> samples_;
    double overallProgress_ = 0.0;
    bool cancelled_ = false;
    bool closed_ = false;
    int elapsedSeconds_ = 0;
    std::optional<QString> errorText_;
    int sampleCount_ = 0;
    QTimer* elapsedTimer_ = nullptr;
    std::function<void()> onChanged_;
};

}  // namespace fenwa
