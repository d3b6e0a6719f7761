#include "automation/pipeline_notifier.h"

#include "cloud/accounts/cloud_notifier.h"
#include "compression/compression_notifier.h"
#include "conversion/conversion_notifier.h"
#include "model/active_operation.h"

namespace fenwa {

namespace {

QString errorOr(const std::optional<QString>& error, const char* fallback) {
    return error && !error->isEmpty() ? *error : QString::fromUtf8(fallback);
}

}  // namespace

QCoro::Task<void> PipelineNotifier::runPipeline() {
    if (state().isRunning()) co_return;
    const RunGuard run = runs_.begin(this);
    publish({.step = OrchStep::idle, .clearError = true});

    ProviderContainer& c = container();
    const AppSettings settings = c.read(appSettingsProvider);
    const bool hasConversion = hasRunnableSource(c.read(conversionProvider));
    const bool hasCompression = c.read(compressionProvider).filePath.has_value();
    const bool compressAfter = hasCompression || (hasConversion && c.read(pipeToCompressionProvider));
    const bool hasUploadSource = c.read(cloudNotifierProvider).sourcePath.has_value();

    // Another operation holds the marker the steps need: nothing starts (the run bar says why).
    if ((hasConversion || hasCompression) && c.read(activeOperationProvider)) co_return;
    if (hasConversion || hasCompression) {
        auto chain = runChain(run.check(), hasConversion, compressAfter, settings);
        co_await chain;
    } else if (hasUploadSource) {
        auto upload = runSourceUpload(run.check());
        co_await upload;
    }
}

QCoro::Task<void> PipelineNotifier::runChain(RunCheck run, bool hasConversion, bool compressAfter, AppSettings settings) {
    ProviderContainer& c = container();
    if (!settings.autoChain) {
        auto compressing = c.notifier(compressionProvider).runCompression();
        co_await compressing;
        co_return;
    }

    std::optional<QString> output;
    if (hasConversion) {
        publish({.step = OrchStep::converting});
        auto converting = c.notifier(conversionProvider).runConversion();
        co_await converting;
        if (!run) co_return;
        const ConversionState& conversion = c.read(conversionProvider);
        if (conversion.status == ConversionRunState::error) {
            publish({.step = OrchStep::error, .error = errorOr(conversion.error, "Conversion failed")});
            co_return;
        }
        if (conversion.status != ConversionRunState::done) {  // it did not start: nothing ran
            publish({.step = OrchStep::idle});
            co_return;
        }
        output = conversion.result ? std::optional(conversion.result->outputPath) : std::nullopt;
    }

    if (compressAfter) {
        publish({.step = OrchStep::compressing});
        if (output) {
            auto selecting = c.notifier(compressionProvider).selectFile(*output);
            co_await selecting;
            if (!run) co_return;
        }
        auto compressing = c.notifier(compressionProvider).runCompression();
        co_await compressing;
        if (!run) co_return;
        const CompressionState& compression = c.read(compressionProvider);
        if (compression.status == PipelineRunState::error) {
            publish({.step = OrchStep::error, .error = errorOr(compression.error, "Compression failed")});
            co_return;
        }
        if (compression.status != PipelineRunState::done) {  // it did not start: the chain stops here
            publish({.step = OrchStep::idle});
            co_return;
        }
        output = compression.result ? std::optional(compression.result->outputPath) : std::nullopt;
    }

    const CloudState& cloud = c.read(cloudNotifierProvider);
    if (settings.defaultCloud && cloud.configuredProviders.contains(*settings.defaultCloud) && output) {
        publish({.step = OrchStep::uploading});
        CloudNotifier& uploads = c.notifier(cloudNotifierProvider);
        uploads.selectProvider(*settings.defaultCloud);
        uploads.setSource(*output);
        auto uploading = uploads.runUploadStep();
        co_await uploading;
        if (!run) co_return;
        const CloudState& after = c.read(cloudNotifierProvider);
        if (after.status == CloudUploadState::error) {
            publish({.step = OrchStep::error, .error = errorOr(after.errorMessage, "Upload failed")});
            co_return;
        }
    }
    publish({.step = OrchStep::done});
}

QCoro::Task<void> PipelineNotifier::runSourceUpload(RunCheck run) {
    ProviderContainer& c = container();
    publish({.step = OrchStep::uploading});
    auto uploading = c.notifier(cloudNotifierProvider).runUploadStep();
    co_await uploading;
    if (!run) co_return;
    const CloudState& after = c.read(cloudNotifierProvider);
    if (after.status == CloudUploadState::error) publish({.step = OrchStep::error, .error = errorOr(after.errorMessage, "Upload failed")});
    else publish({.step = OrchStep::done});
}

void PipelineNotifier::reset() {
    runs_.invalidate();
    setState({});
}

}  // namespace fenwa
