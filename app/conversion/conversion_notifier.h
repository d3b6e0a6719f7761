#pragma once

// State of the convert step: the chosen source, its preview, the selected
// kind and how the last run ended. A run converts through ConversionEngine
// into the output folder (falling back to Downloads when that folder cannot
// be written), turns every failure into one sentence and records each
// finished conversion in the activity log.
//
// Runs and previews carry run guards: a reset, or a newer selection, makes
// an older one stale, and a stale one publishes nothing. A reset also cancels
// the run's conversion, which stops at its next block and removes what it
// staged. The one-operation marker is a lease of the run: cleared once, with
// the run's own token, when the run's work has ended (a reset shows the
// initial state at once; the marker follows when the worker stops).

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "model/active_operation.h"
#include "model/preflight.h"
#include "conversion/conversion_engine.h"
#include "conversion/file_preview.h"
#include "core/cancel_token.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/providers.h"
#include "core/state_fields.h"
#include "model/enums.h"

namespace fenwa {

struct ActivityRecord;

#define FENWA_CONVERSION_STATE_FIELDS(F, C, J, K) \
    F(std::optional<QString>, sourcePath) \
    F(std::optional<qint64>, sourceBytes) \
    F(std::optional<QString>, sourceFormat) \
    F(bool, sourceAccepted, false) /* the selection took the source: its check passed and its preview did not fail */ \
    F(ConversionOp, op, ConversionOp::jsonToCsv) \
    F(ConversionRunState, status, ConversionRunState::idle) \
    C(std::optional<FilePreview>, preview, clearPreview) \
    C(std::optional<qint64>, rowsCounted, clearRowsCounted) /* while a large source is previewed: its rows so far */ \
    C(std::optional<ConversionResult>, result, clearResult) \
    C(std::optional<std::vector<ConversionResult>>, sheetResults, clearSheetResults) \
    C(std::optional<QString>, error, clearError) \
    F(QList<ValidationWarning>, warnings)
struct ConversionState {
    FENWA_STATE_FIELDS(ConversionState, FENWA_CONVERSION_STATE_FIELDS)
    bool operator==(const ConversionState&) const = default;
};

// The kind first offered for a source format ("csv" -> csvToParquet, ...; others jsonToCsv).
ConversionOp defaultConversionFor(const QString& sourceFormat);

// Whether there is a source the selection accepted: what the pipeline offers to run.
bool hasRunnableSource(const ConversionState& state);

// The source format a picker and a run read: the state's, else the preview's, else "csv".
QString conversionSourceFormat(const ConversionState& state);
// The kind a run converts with and a picker shows: the state's op when the source
// format offers it, else the first kind offered.
ConversionOp conversionOpToRun(const ConversionState& state);

// "Conversion failed. " and the first line of the error's text, cut to 140 characters and "…".
QString conversionFailureText(const QString& errorText);

// Whether a failure is the output folder's: a file-system error about the folder or a file in
// it, other than the source itself (which may lie in that folder too).
bool isOutputFolderError(const std::exception& error, const QString& folder, const QString& source);

class ConversionNotifier : public Notifier<ConversionState> {
public:
    ~ConversionNotifier() override;
    QCoro::Task<void> selectConversionSource(QString path);
    void setOp(ConversionOp op);
    QCoro::Task<void> runConversion();
    void reset();

    void complete(const ConversionResult& result);
    void completeWorkbook(const std::vector<ConversionResult>& results);
    void failWith(const QString& errorText);
    void recordHistory(const ConversionResult& result);

protected:
    ConversionState build() override { return {}; }

private:
    QCoro::Task<void> runBody(RunCheck run, CancelToken cancel);
    QCoro::Task<void> runWorkbook(RunCheck run, QString folder, CancelToken cancel);

    RunCounter runs_;
    RunCounter selections_;
    CancelToken cancel_;  // of the current run
};

inline const NotifierProvider<ConversionNotifier> conversionProvider("conversion");

// Runs job(folder) on the source; when it fails because the folder cannot be
// written (isOutputFolderError), once more in the Downloads folder (when there
// is one and it differs); when that fails too, runs onFail and gives none.
// Other errors, the source's own among them, pass through.
template <class T>
QCoro::Task<std::optional<T>> runWithOutputFallback(QString folder, QString source, std::function<void()> onFail,
                                                    std::function<QCoro::Task<T>(QString)> job) {
    try {
        QCoro::Task<T> first = job(folder);
        T value = co_await first;
        co_return std::optional<T>(std::move(value));
    } catch (const std::exception& e) {
        if (!isOutputFolderError(e, folder, source)) throw;
    }
    const QString downloads = downloadsDir();
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir() && QDir::cleanPath(downloads) != QDir::cleanPath(folder)) {
        bool ok = false;
        std::optional<T> value;
        try {
            QCoro::Task<T> second = job(downloads);
            value.emplace(co_await second);
            ok = true;
        } catch (const std::exception&) {
            // The Downloads attempt's own error is dropped.
        }
        if (ok) co_return value;
    }
    onFail();
    co_return std::nullopt;
}

}  // namespace fenwa
