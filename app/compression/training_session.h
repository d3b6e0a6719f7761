#pragma once

// One training dialog's state and operations: the samples chosen by the user, one training call,
// and the ".zl-profile" description written after a success. The dialog only draws the session
// and forwards its buttons.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

#include "core/local_notifier.h"
#include "core/providers.h"
#include "core/state_fields.h"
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

// Fields given replace the current ones; clearError makes the error none.
#define FENWA_TRAINING_STATE_FIELDS(F, C, J, K) \
    F(TrainPhase, phase, TrainPhase::setup) \
    F(ProfileType, profileType, ProfileType::generic) \
    F(QString, name) \
    F(std::vector<TrainingSample>, samples) \
    F(double, overallProgress, 0.0) \
    F(int, elapsedSeconds, 0) \
    C(std::optional<QString>, errorText, clearError) \
    F(int, sampleCount, 0) \
    F(bool, cancelled, false)
struct TrainingState {
    FENWA_STATE_FIELDS(TrainingState, FENWA_TRAINING_STATE_FIELDS)
    bool operator==(const TrainingState&) const = default;
};

// One training dialog's state, a local notifier the dialog watches. The elapsed-time timer is its
// child; a closed session (the dialog went away) drops late results through its run guards.
class TrainingSession : public LocalNotifier<TrainingState> {
public:
    // Writes a compressor for the samples at outputPath; raises on failure. It must not depend on
    // the session staying alive (the dialog may close while it runs).
    using Trainer = std::function<QCoro::Task<void>(QStringList samplePaths, QString outputPath, int typedFlag)>;

    explicit TrainingSession(ProviderContainer& container, Trainer trainer, ProfileType type = ProfileType::generic,
                             QString name = {}, QObject* parent = nullptr);

    TrainPhase phase() const { return state().phase; }
    ProfileType profileType() const { return state().profileType; }
    void setProfileType(ProfileType type);
    const QString& name() const { return state().name; }
    void setName(const QString& name);
    const std::vector<TrainingSample>& samples() const { return state().samples; }
    double overallProgress() const { return state().overallProgress; }
    int elapsedSeconds() const { return state().elapsedSeconds; }
    const std::optional<QString>& errorText() const { return state().errorText; }
    int sampleCount() const { return state().sampleCount; }
    bool cancelled() const { return state().cancelled; }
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

private:
    void fail(const QString& text);

    ProviderContainer& container_;
    Trainer trainer_;
    RunCounter open_;  // close() makes every pending step stale
    bool closed_ = false;
    QTimer* elapsedTimer_ = nullptr;
};

}  // namespace fenwa
