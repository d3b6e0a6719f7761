#pragma once

// The bridge's training export, called on a short-lived worker: it writes a serialised
// compressor for the given samples.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/errors.h"

namespace fenwa {

// The worker's request: plain values only.
struct TrainingJob {
    QStringList samplePaths;
    QString outputPath;
    QString libraryPath;
    int typedFlag = 0;
};

// The worker's body: none on success, else the bridge's message. Throws ArgumentError for
// a NUL character in a path and NativeLibraryException when the library cannot be opened.
std::optional<QString> runTrainingJob(const TrainingJob& job);

class ProfileTrainer {
public:
    explicit ProfileTrainer(QString libraryPath) : libraryPath_(std::move(libraryPath)) {}
    // Throws TrainingException (missing sample, bridge failure) or the worker's error.
    QCoro::Task<void> train(QStringList samplePaths, QString outputPath, int typedFlag);

private:
    QString libraryPath_;
};

// ProfileTrainer over the bridge beside the executable (the lookup's failure is raised).
QCoro::Task<void> trainWithBridge(QStringList samplePaths, QString outputPath, int typedFlag);

}  // namespace fenwa
