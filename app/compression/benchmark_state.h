#pragma once

// The benchmark run, held in the root container so that it outlives the About page.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "compression/benchmark_engine.h"
#include "core/providers.h"
#include "core/state_fields.h"
#include "model/enums.h"

namespace fenwa {

#define FENWA_BENCHMARK_STATE_FIELDS(F, C, J, K) \
    C(std::optional<BenchmarkResults>, results, clearResults) \
    F(BenchmarkRunState, status, BenchmarkRunState::idle) \
    C(std::optional<QString>, error, clearError)
struct BenchmarkState {
    FENWA_STATE_FIELDS(BenchmarkState, FENWA_BENCHMARK_STATE_FIELDS)
    bool operator==(const BenchmarkState&) const = default;
};

class BenchmarkNotifier : public Notifier<BenchmarkState> {
public:
    // Where the bridge library is; the default finds it beside the executable (may throw).
    using LibraryPathSource = std::function<QString()>;
    explicit BenchmarkNotifier(LibraryPathSource libraryPath = {});

    // Never fails; ignored while running or while another long operation holds the marker.
    QCoro::Task<void> run(QString inputPath);
    // Back to idle; a running benchmark becomes stale and never publishes its rows. It keeps the
    // marker until its engine has finished.
    void reset();

protected:
    BenchmarkState build() override { return {}; }

private:
    LibraryPathSource libraryPath_;
    RunCounter runs_;
};

inline const NotifierProvider<BenchmarkNotifier> benchmarkProvider("benchmark");

}  // namespace fenwa
