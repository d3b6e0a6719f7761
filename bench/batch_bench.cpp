// A batch run over a folder of files, as the batch page starts it: compress each file and prove it
// by its SHA-256 round trip.
//   bench_batch DIR OUTDIR      prints files done, wall seconds and the combined ratio
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

#include "automation/batch_notifier.h"
#include "compression/native_bridge.h"
#include "core/providers.h"
#include "model/settings_notifiers.h"

using namespace fenwa;

namespace {

class FixedOutputFolder : public OutputFolderNotifier {
public:
    explicit FixedOutputFolder(QString folder) : folder_(std::move(folder)) {}

protected:
    QCoro::Task<QString> buildAsync() override { co_return folder_; }

private:
    QString folder_;
};

QCoro::Task<void> runBatch(ProviderContainer& container, QStringList files, int* exitCode) {
    auto& batch = container.notifier(batchProvider);
    PipelineConfig config = defaultPipelineConfig();
    config.mode = BatchPipelineMode::compressOnly;
    batch.setConfig(config);
    auto setting = batch.setFiles(files, std::nullopt, 0);
    co_await setting;
    QElapsedTimer clock;
    clock.start();
    auto running = batch.run();
    co_await running;
    const BatchState& s = batch.state();
    int done = 0;
    for (const BatchItem& item : s.items) {
        if (item.status == BatchItemStatus::done) ++done;
        else std::fprintf(stderr, "%s: %s\n", qPrintable(item.path), qPrintable(item.error.value_or("?")));
    }
    std::printf("files %d/%d  wall %.2f s  ratio %.3f\n", done, int(s.items.size()), clock.elapsed() / 1000.0,
                s.combinedRatio());
    *exitCode = done == int(s.items.size()) ? 0 : 1;
    QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_batch DIR OUTDIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QStringList files;
    for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Name)) files << QDir(dir).filePath(name);
    // The bridge of the build tree (the benchmark does not sit beside it).
    const QString bridge = QStringLiteral(FENWA_BUILD_DIR "/") + nativeLibraryFileName();
    ProviderContainer container(
        {overrideWith(outputFolderProvider, [out] { return std::make_unique<FixedOutputFolder>(out); }),
         overrideWithValue(nativeLibraryPathProvider, NativeLibraryLookup{bridge, {}})});
    int exitCode = 1;
    QTimer::singleShot(0, [&] { runBatch(container, files, &exitCode); });
    app.exec();
    return exitCode;
}
