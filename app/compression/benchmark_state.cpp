#include "compression/benchmark_state.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "model/active_operation.h"
#include "compression/native_bridge.h"
#include "core/errors.h"
#include "core/format.h"

namespace fenwa {

BenchmarkNotifier::BenchmarkNotifier(LibraryPathSource libraryPath)
    : libraryPath_(libraryPath ? std::move(libraryPath) : LibraryPathSource([] { return nativeLibraryPath(); })) {}

QCoro::Task<void> BenchmarkNotifier::run(QString inputPath) {
    if (state().status == BenchmarkRunState::running) co_return;
    auto lease = container().notifier(activeOperationProvider).tryLease(AppOp::benchmark, QStringLiteral("Benchmark"));
    if (!lease) co_return;
    // The marker stays with this frame until the engine is done, also after a reset made the run
    // stale: the compressors are still running then.
    const OperationLease marker = std::move(*lease);
    const RunGuard run = runs_.begin(this);
    publish({.status = BenchmarkRunState::running, .clearResults = true, .clearError = true});
    BenchmarkState::Changes outcome;
    try {
        BenchmarkEngine engine(libraryPath_());
        auto running = engine.run(inputPath);
        BenchmarkResults results = co_await running;
        outcome = {.results = std::move(results), .status = BenchmarkRunState::done};
    } catch (...) {
        outcome = {.status = BenchmarkRunState::error,
                   .error = QStringLiteral("Benchmark failed: ") + errorText(std::current_exception())};
    }
    if (!run) co_return;
    publish(outcome);
}

void BenchmarkNotifier::reset() {
    runs_.invalidate();  // a running benchmark's rows are dropped
    setState({});
}

}  // namespace fenwa
