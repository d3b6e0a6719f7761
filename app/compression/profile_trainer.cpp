/*
 * Turns a list of sample paths into one blocking call of the bridge's training export, made on a
 * worker so that the caller's thread stays free. Missing samples are caught before the worker
 * starts, and the rest of the job happens there with copied values only. A bridge failure travels
 * back as an optional message, which the awaiting side turns into a TrainingException.
 */
#include "compression/profile_trainer.h"

#include <QFileInfo>

#include <vector>

#include "compression/native_bridge.h"
#include "core/worker.h"
#include "core/errors.h"

namespace fenwa {

std::optional<QString> runTrainingJob(const TrainingJob& job) {
    NativeLibrary library(job.libraryPath);
    NativeBridgeBindings bridge(library);
    // C strings end at the first NUL, so such a path would reach the bridge cut short and name
    // another file.
    if (job.outputPath.contains(QChar(0)))
        throw ArgumentError(QStringLiteral(
            "outputPath contains a null character, which is not allowed in file paths passed to the C bridge."));
    for (int i = 0; i < job.samplePaths.size(); ++i)
        if (job.samplePaths[i].contains(QChar(0)))
            throw ArgumentError(QStringLiteral("inputPaths[") + QString::number(i) +
                                       QStringLiteral("] contains a null character, which is not allowed in file paths "
                                                      "passed to the C bridge."));
    const int count = int(job.samplePaths.size());
    // At least one slot is allocated, so the bridge gets a valid array pointer even with a count
    // of 0.
    std::vector<const char*> array(std::max(count, 1), nullptr);
    NativeBuffer output = NativeBuffer::utf8(job.outputPath);
    NativeBuffer error = NativeBuffer::zeroFilled(NativeBridgeBindings::kErrorBufferCapacity);
    std::vector<NativeBuffer> paths;
    // The array holds raw pointers into these buffers; reserving first keeps the vector from
    // relocating them as it grows.
    paths.reserve(count);
    for (int i = 0; i < count; ++i) {
        paths.push_back(NativeBuffer::utf8(job.samplePaths[i]));
        array[i] = paths.back().chars();
    }
    const int64_t r = bridge.train(array.data(), count, job.typedFlag, output.chars(), error.chars());
    // Only a negative result is a failure, and only then is the error buffer read.
    if (r >= 0) return std::nullopt;
    return error.text();
}

QCoro::Task<void> ProfileTrainer::train(QStringList samplePaths, QString outputPath, int typedFlag) {
    for (const QString& path : samplePaths)
        if (!QFileInfo::exists(path))
            throw TrainingException(QStringLiteral("Sample file not found: ") + path +
                                    QStringLiteral(" — ensure all training files exist before starting."));
    const TrainingJob job{samplePaths, outputPath, libraryPath_, typedFlag};
    auto work = runOnWorker([job] { return runTrainingJob(job); });
    const std::optional<QString> failure = co_await work;
    if (failure) throw TrainingException(*failure);
}

QCoro::Task<void> trainWithBridge(QStringList samplePaths, QString outputPath, int typedFlag) {
    ProfileTrainer trainer(nativeLibraryPath());
    auto training = trainer.train(samplePaths, outputPath, typedFlag);
    co_await training;
}

}  // namespace fenwa
