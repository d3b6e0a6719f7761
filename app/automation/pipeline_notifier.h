#pragma once

// The Pipeline tab's chain: one file through convert, compress and upload, each step run by its
// own notifier (conversionProvider, compressionProvider, cloudNotifierProvider) and judged by the
// state that step publishes. The chain keeps only which step it is at and how it ended.
//
//   co_await container.notifier(pipelineProvider).runPipeline();
//   container.read(pipelineProvider).step == OrchStep::done
//
// Page state beside it: pipeToCompressionProvider (compress the converted file),
// pipelineHintDismissedProvider and appSettingsProvider's setDefaultCloud (model/settings_notifiers.h).

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "core/providers.h"
#include "core/state_fields.h"
#include "model/enums.h"
#include "model/settings_notifiers.h"

namespace fenwa {

// The step of a chained run; only an error carries a text.
#define FENWA_ORCH_STATE_FIELDS(F, C, J, K) \
    F(OrchStep, step, OrchStep::idle) \
    C(std::optional<QString>, error, clearError)
struct OrchState {
    FENWA_STATE_FIELDS(OrchState, FENWA_ORCH_STATE_FIELDS)

    static OrchState at(OrchStep step) { return {step, std::nullopt}; }
    static OrchState failed(QString text) { return {OrchStep::error, std::move(text)}; }
    bool isRunning() const {
        return step == OrchStep::converting || step == OrchStep::compressing || step == OrchStep::uploading;
    }
    bool operator==(const OrchState&) const = default;
};

class PipelineNotifier : public Notifier<OrchState> {
public:
    // Runs the planned steps in order; returns at once while a chained run is at a step. With
    // automatic chaining off, only the compression step runs and the state stays idle.
    QCoro::Task<void> runPipeline();
    // Idle; a run in progress stops after the step it is waiting for.
    void reset();

protected:
    OrchState build() override { return {}; }

private:
    QCoro::Task<void> runChain(RunCheck run, bool hasConversion, bool compressAfter, AppSettings settings);
    QCoro::Task<void> runSourceUpload(RunCheck run);
    RunCounter runs_;
};

inline const NotifierProvider<PipelineNotifier> pipelineProvider("pipeline");

// "Pipe to Compression": compress the converted file after a conversion. True at first.
class PipeToCompressionNotifier : public Notifier<bool> {
public:
    void toggle() { setState(!state()); }

protected:
    bool build() override { return true; }
};

inline const NotifierProvider<PipeToCompressionNotifier> pipeToCompressionProvider("pipeToCompression");

}  // namespace fenwa
