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
    auto& marker = container().notifier(activeOperationProvider);
    const auto token = marker.tryBegin(AppOp::benchmark, QStringLiteral("Benchmark"));
    if (!token) co_return;
    QPointer<NotifierBase> self(this);
    setState({std::nullopt, BenchmarkRunState::running, std::nullopt});
    BenchmarkState outcome;
    try {
        BenchmarkEngine engine(libraryPath_());
        auto running = engine.run(inputPath);
        BenchmarkResults results = co_await running;
        outcome = {std::move(results), BenchmarkRunState::done, std::nullopt};
    } catch (...) {
        outcome = {std::nullopt, BenchmarkRunState::error,
                   QStringLiteral("Benchmark failed: ") + errorText(std::current_exception())};
    }
    if (!self) co_return;
    setState(std::move(outcome));
    marker.clear(*token);
}

void BenchmarkNotifier::reset() { setState({}); }

}  // namespace fenwa
