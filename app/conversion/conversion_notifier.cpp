/*
 * Carries a conversion from the choice of a source to its history record, publishing its progress
 * as state changes. Selecting a source checks it and reads a preview; running takes the operation
 * lease, settles the output folder and hands the file to the engine, with a separate branch for
 * workbooks. The state can be reset or replaced during a wait, so selections_ and runs_ hand out
 * guards that are tested after waiting, and a stale frame ends without publishing. Success is
 * recorded in the activity log and then published as done, while failures become a sentence in the
 * error field.
 */
#include "conversion/conversion_notifier.h"

#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>

#include "formats/detection/format_detection.h"
#include "core/errors.h"
#include "core/file_signature.h"
#include "core/worker.h"
#include "core/time.h"
#include "core/units.h"
#include "model/activity_log_notifier.h"
#include "model/activity_record.h"
#include "model/pipeline_kinds.h"
#include "model/settings_notifiers.h"

namespace fenwa {

namespace {

// Binary sources of this size or more are accepted on their extension, without a content check or
// a preview.
constexpr qint64 kPreviewlessBinaryBytes = 10 * kMiB;
// The worker may report rows far more often than this; the timer limits the updates to about ten a
// second.
constexpr int kRowsCountedIntervalMs = 100;
// Compared with the size of the source, not of the output, and a source of exactly this size still
// passes.
constexpr qint64 kParquetTargetLimitBytes = 500 * kMiB;

const QString kOutputFolderSentence = QStringLiteral(
    "Cannot write to the output folder — macOS sandbox access has expired. Go to Settings → Output Path and change it "
    "to Downloads.");
const QString kParquetSentence = QStringLiteral(
    "Files larger than 500 MB cannot be converted to Parquet because the entire dataset must be loaded into memory. "
    "Use CSV or NDJSON output instead — they stream directly to disk");

// The size notices of a source. Every source but a workbook is converted a
// block or a slice at a time; a workbook's sheets are read whole, so it gets no
// streaming notice.
QList<ValidationWarning> conversionWarnings(qint64 bytes, const QString& format) {
    QList<ValidationWarning> warnings = preflightWarnings(ValidationContext::conversion, bytes, false);
    if (format == u"xlsx") warnings.removeIf([](const ValidationWarning& w) { return w.label == u"Streaming mode"; });
    return warnings;
}

// The message of a format error, or none when the error is not one.
std::optional<QString> formatErrorMessage(std::exception_ptr error) {
    // The type inside an exception_ptr can only be learnt by rethrowing it. The pointer must not
    // be null, which holds here because it is set in a catch block.
    try {
        std::rethrow_exception(error);
    } catch (const FormatException& e) {
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

// A format error is the most exact answer and wins, even for a workbook; if its message is empty,
// errorText supplies the wording. Other errors get a general sentence, with its own advice for
// xlsx.
QString previewFailureText(std::exception_ptr error, const QString& format) {
    if (const auto message = formatErrorMessage(error)) {
        return QStringLiteral("Could not read file as ") + format + QStringLiteral(": ") +
               (message->isEmpty() ? errorText(error) : *message);
    }
    if (format == u"xlsx") {
        return QStringLiteral(
            "Could not read this Excel file — it may be password-protected, corrupted, or use unsupported features. "
            "Try re-saving it as a plain .xlsx in Excel or LibreOffice");
    }
    return QStringLiteral("Could not read file: the content may be corrupt or not valid ") + format;
}

// An encoding problem arrives as the same exception type as a syntax problem, so only the message
// tells them apart. The search is case-sensitive, hence both spellings of UTF-8. A decoder message
// with new wording has to be added here, or the user gets the plain format error instead of the
// re-encoding advice.
bool isUtf8Message(const QString& m) {
    for (const char* needle : {"UTF-8", "utf-8", "Unexpected extension byte", "Missing extension byte",
                               "Invalid UTF-8 byte", "Invalid code unit"}) {
        if (m.contains(QLatin1String(needle))) return true;
    }
    return false;
}

}  // namespace

// The delimited and JSON formats default to Parquet; Parquet itself and the remaining formats
// default to CSV. An unknown format also gets an operation, so the state always holds one.
ConversionOp defaultConversionFor(const QString& f) {
    using Op = ConversionOp;
    if (f == u"csv") return Op::csvToParquet;
    if (f == u"tsv") return Op::tsvToParquet;
    if (f == u"json") return Op::jsonToParquet;
    if (f == u"ndjson") return Op::ndjsonToParquet;
    if (f == u"parquet") return Op::parquetToCsv;
    if (f == u"xlsx") return Op::xlsxToCsv;
    if (f == u"xml") return Op::xmlToCsv;
    if (f == u"avro") return Op::avroToCsv;
    if (f == u"arrow") return Op::arrowToCsv;
    return Op::jsonToCsv;
}

// A refused source stays in the state together with its path, so the path alone does not make it
// runnable.
bool hasRunnableSource(const ConversionState& s) { return s.sourcePath && s.sourceAccepted; }

// The format found at selection wins over the one the preview reports; csv is the last resort when
// neither is there.
QString conversionSourceFormat(const ConversionState& s) {
    if (s.sourceFormat) return *s.sourceFormat;
    if (s.preview && !s.preview->format.isEmpty()) return s.preview->format;
    return QStringLiteral("csv");
}

// setOp stores any operation without looking at the source, so the choice is reconciled here. An
// operation that is not offered for the source format gives way to the first one that is; when
// nothing is offered the stored one stands, and the engine decides.
ConversionOp conversionOpToRun(const ConversionState& s) {
    const QList<ConversionOp> offered = conversionsFrom(conversionSourceFormat(s));
    if (offered.isEmpty() || offered.contains(s.op)) return s.op;
    return offered.first();
}

// Keeps the first line only and cuts it at 140 characters: a line of 200 becomes its first 140 and
// an ellipsis, while one of exactly 140 stays whole.
QString conversionFailureText(const QString& text) {
    QString line = text.section(u'\n', 0, 0);
    if (line.size() > 140) line = line.left(140) + QStringLiteral("…");
    return QStringLiteral("Conversion failed. ") + line;
}

bool isOutputFolderError(const std::exception& error, const QString& folder, const QString& source) {
    const auto* fileError = dynamic_cast<const FileSystemException*>(&error);
    if (!fileError || fileError->path().isEmpty()) return false;
    // A relative path in the error is taken as relative to the output folder. The comparison is by
    // cleaned text, so symbolic links are not resolved.
    const QString failed = QDir::cleanPath(QDir(folder).absoluteFilePath(fileError->path()));
    const QString dir = QDir::cleanPath(QDir(folder).absolutePath());
    // The source may lie in the output folder itself; failing to read it must not be blamed on the
    // folder.
    if (failed == QDir::cleanPath(QFileInfo(source).absoluteFilePath())) return false;
    // The added slash keeps siblings apart: for the folder /data/out, /data/out/a.csv matches and
    // /data/outer/a.csv does not.
    return failed == dir || failed.startsWith(dir + u'/');
}

QCoro::Task<void> ConversionNotifier::selectConversionSource(QString path) {
    // Returns before a new selection begins, so a path that is no file leaves the current source,
    // and a preview still being read, undisturbed.
    if (!QFileInfo(path).isFile()) co_return;
    const RunGuard selection = selections_.begin(this);  // a newer selection or a reset makes this one stale
    const qint64 bytes = QFileInfo(path).size();
    // The extension alone decides the format at this point; an unknown one is treated as csv and
    // left to the check below.
    const QString format = formatKeyForExtension(path).value_or(QStringLiteral("csv"));
    const QList<ValidationWarning> warnings = conversionWarnings(bytes, format);

    const bool binary = format == u"parquet" || format == u"xlsx" || format == u"avro" || format == u"arrow";
    if (binary && bytes >= kPreviewlessBinaryBytes) {
        publish({.sourcePath = path, .sourceBytes = bytes, .sourceFormat = format, .sourceAccepted = true,
                 .op = defaultConversionFor(format), .status = ConversionRunState::idle, .warnings = warnings,
                 .clearPreview = true, .clearResult = true, .clearSheetResults = true, .clearError = true});
        co_return;
    }
    std::optional<QString> problem;
    try {
        QCoro::Task<std::optional<QString>> check = checkInputFile(path, format);
        problem = co_await check;
    } catch (const std::exception& e) {
        problem = stripExceptionPrefix(errorText(e));  // it exists but cannot be opened or read
    }
    // Another selection may have published its own source during the wait, and going on would put
    // this older file back in its place.
    if (!selection) co_return;
    if (problem) {
        publish({.sourcePath = path, .sourceBytes = bytes, .sourceFormat = format, .sourceAccepted = false,
                 .status = ConversionRunState::error, .error = *problem, .clearPreview = true, .clearResult = true});
        co_return;
    }
    // The source counts as accepted while its preview is still being read, so a run may start
    // before the preview ends. runConversion then makes this selection stale, and the late preview
    // is dropped.
    publish({.sourcePath = path, .sourceBytes = bytes, .sourceFormat = format, .sourceAccepted = true,
             .op = defaultConversionFor(format), .status = ConversionRunState::previewing, .warnings = warnings,
             .clearResult = true, .clearSheetResults = true, .clearError = true});
    // The worker leaves its growing row count here; the main thread publishes it while the preview runs.
    auto counted = std::make_shared<std::atomic<qint64>>(-1);
    // The timer lives in this coroutine's frame and fires while the frame is suspended in the read
    // below, because the event loop runs on meanwhile.
    QTimer ticker;
    ticker.setInterval(kRowsCountedIntervalMs);
    connect(&ticker, &QTimer::timeout, this, [this, counted, check = selection.check()] {
        // The counter starts at -1, meaning that no count has come yet, and an unchanged count is
        // not published again. Relaxed ordering is enough because the number stands alone: no
        // other data is handed over through it.
        const qint64 rows = counted->load(std::memory_order_relaxed);
        if (rows >= 0 && check && state().rowsCounted != rows) publish({.rowsCounted = rows});
    });
    ticker.start();
    std::optional<FilePreview> preview;
    std::exception_ptr failure;
    try {
        // The callback owns a share of the counter, so a store from the worker stays valid even
        // when this frame no longer exists.
        QCoro::Task<FilePreview> read =
            readFilePreview(path, format, [counted](qint64 rows) { counted->store(rows, std::memory_order_relaxed); });
        preview.emplace(co_await read);
    } catch (...) {
        // Kept for later, so that stopping the timer and testing the guard come first for success
        // and failure alike.
        failure = std::current_exception();
    }
    ticker.stop();
    if (!selection) co_return;
    if (preview) {
        publish({.status = ConversionRunState::idle, .preview = *preview, .clearRowsCounted = true});
    } else {
        // Takes back the acceptance published before the read: a file that cannot be previewed is
        // not offered for conversion.
        publish({.sourceAccepted = false, .status = ConversionRunState::error, .error = previewFailureText(failure, format),
                 .clearPreview = true, .clearRowsCounted = true});
    }
}

// Stored unchecked; conversionOpToRun decides whether it fits the source.
void ConversionNotifier::setOp(ConversionOp op) { publish({.op = op}); }

// Signals the running job but does not wait for it. The job holds its own copy of the token.
ConversionNotifier::~ConversionNotifier() { cancel_.cancel(); }

// Both guards go stale along with the state, so a run or a selection that resumes later cannot
// write into the blank state.
void ConversionNotifier::reset() {
    runs_.invalidate();
    cancel_.cancel();  // the worker stops at its next block; the run's frame then clears the marker
    selections_.invalidate();
    setState(ConversionState{});
}

QCoro::Task<void> ConversionNotifier::runConversion() {
    if (!state().sourcePath || state().status == ConversionRunState::running) co_return;
    // After a reset the status no longer says running although the old worker may still be
    // stopping. The lease, held by that run's frame, covers this gap. Without a lease the call
    // ends and the state stays as it was.
    auto lease = container().notifier(activeOperationProvider).tryLease(AppOp::conversion, QStringLiteral("Conversion"));
    if (!lease) co_return;
    // The marker is held by this frame, so it clears when the worker has ended, also after a reset.
    const OperationLease held = std::move(*lease);
    const RunGuard run = runs_.begin(this);
    // A reset leaves the member cancelled, and the engine throws at once on a cancelled token, so
    // each run needs a new one. The body gets a copy, which a later run's assignment here does not
    // replace.
    cancel_ = CancelToken();
    selections_.invalidate();  // a preview still being read no longer changes the status
    QCoro::Task<void> body = runBody(run.check(), cancel_);
    co_await body;
}

QCoro::Task<void> ConversionNotifier::runBody(RunCheck run, CancelToken cancel) {
    // A snapshot: the path, the size and the operation of this run come from here, whatever is
    // published during the waits below.
    const ConversionState start = state();
    const ConversionOp op = conversionOpToRun(start);
    // An unknown size counts as 0 and passes. The test comes before the running state is
    // published, so a refused run never shows as started.
    if (targetFormatOf(op) == u"parquet" && start.sourceBytes.value_or(0) > kParquetTargetLimitBytes) {
        publish({.status = ConversionRunState::error, .error = kParquetSentence});
        co_return;
    }
    // Published before the first wait, so a second call to runConversion already finds the status
    // running and returns.
    publish({.status = ConversionRunState::running, .clearResult = true, .clearSheetResults = true, .clearError = true});

    // The output folder; when it cannot be determined the error goes to the caller.
    auto& folders = container().notifier(outputFolderProvider);
    {
        QCoro::Task<bool> ready = folders.ready();
        co_await ready;
    }
    // Each wait from here on can outlast the run, so the guard is tested again before the state is
    // touched.
    if (!run) co_return;
    const AsyncValue<QString> folderState = folders.state();
    if (!folderState.hasValue()) {
        publish({.status = ConversionRunState::error,
                 .error = QStringLiteral("The output folder is not available: ") + folderState.errorText()});
        co_return;
    }
    const QString folder = folderState.value();
    {
        // Made when missing; a folder that cannot be made fails as a folder that cannot be written.
        auto making = createOutputFolder(folder);
        co_await making;
    }
    if (!run) co_return;
    const QString source = *start.sourcePath;

    // A workbook yields one file per sheet, so it has no single output name and takes its own
    // branch with the folder just prepared.
    if (sourceFormatOf(op) == u"xlsx") {
        QCoro::Task<void> workbook = runWorkbook(run, folder, cancel);
        co_await workbook;
        co_return;
    }

    // Only the last suffix is replaced: sales.eu.csv converted to Parquet becomes
    // sales.eu.parquet.
    const QString name = QFileInfo(source).completeBaseName() + conversionOutputExtension(op);
    auto onFail = [this, run] {
        if (run) publish({.status = ConversionRunState::error, .error = kOutputFolderSentence});
    };
    // The directory is a parameter, not a capture, so the job writes wherever
    // runWithOutputFallback sends it. The engine is a temporary that is gone while its task still
    // runs; this works because convert takes its arguments by value and reads no member, and it
    // must stay so.
    auto job = [op, source, name, cancel](QString dir) -> QCoro::Task<ConversionResult> {
        return ConversionEngine().convert(op, source, QDir(dir).filePath(name), cancel);
    };
    // Taken before anything reads the source: a file still being written is not reported done.
    const FileSignature before = fileSignature(source);
    std::optional<ConversionResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<ConversionResult>> attempt =
            runWithOutputFallback<ConversionResult>(folder, source, onFail, job);
        result = co_await attempt;
        if (result) {  // a source that changed meanwhile gave only part of itself: what was made goes
            auto checking = dropIfChanged(source, before, {result->outputPath});
            co_await checking;
        }
    } catch (...) {
        // The result is already set if the check of the source throws, so it is emptied here;
        // otherwise the run would be reported as done with an output that must not count.
        result.reset();
        failure = std::current_exception();
    }
    if (!run) co_return;  // reset meanwhile: the results are dropped
    if (result) {
        complete(*result);
        co_return;
    }
    if (!failure) co_return;  // the output-folder sentence is published
    // The first matching handler wins, so the specific types stand before std::exception, which
    // only shortens the text it is given.
    try {
        std::rethrow_exception(failure);
    } catch (const InputChangedException& e) {
        publish({.status = ConversionRunState::error, .error = e.message()});
    } catch (const ConversionSizeLimitException& e) {
        publish({.status = ConversionRunState::error,
                 .error = QString::number(toMb(e.sizeBytes()), 'f', 0) +
                          QStringLiteral(" MB exceeds the ") +
                          QString::number(toGb(e.limitBytes()), 'f', 0) +
                          QStringLiteral(" GB conversion limit. Split the file or use streaming conversion for files "
                                         "this large")});
    } catch (const FormatException& e) {
        if (isUtf8Message(e.message())) {
            publish({.status = ConversionRunState::error,
                     .error = QStringLiteral("File is not UTF-8 encoded. Re-encode it first:\n"
                                             "iconv -f latin1 -t utf-8 input.csv > input_utf8.csv")});
        } else {
            publish({.status = ConversionRunState::error, .error = QStringLiteral("Format error: ") + e.message()});
        }
    } catch (const std::exception& e) {
        failWith(errorText(e));
    }
}

QCoro::Task<void> ConversionNotifier::runWorkbook(RunCheck run, QString folder, CancelToken cancel) {
    const ConversionOp op = conversionOpToRun(state());
    // Dereferenced without a test: runBody has just tested the guard and nothing suspends in
    // between, so a reset cannot have emptied the path.
    const QString source = *state().sourcePath;
    auto onFail = [this, run] {
        if (run) publish({.status = ConversionRunState::error, .error = kOutputFolderSentence});
    };
    auto job = [op, source, cancel](QString dir) -> QCoro::Task<std::vector<ConversionResult>> {
        return ConversionEngine().convertExcel(op, source, dir, cancel);
    };
    const FileSignature before = fileSignature(source);
    std::optional<std::vector<ConversionResult>> results;
    QString failure;
    QString changed;  // the source changed while read: its own sentence
    try {
        QCoro::Task<std::optional<std::vector<ConversionResult>>> attempt =
            runWithOutputFallback<std::vector<ConversionResult>>(folder, source, onFail, job);
        results = co_await attempt;
        if (results) {
            QStringList made;
            // The check gets the path of each sheet file, because a source that changed while it
            // was read puts all of them in doubt, not just the last.
            for (const ConversionResult& r : *results) made << r.outputPath;
            auto checking = dropIfChanged(source, before, made);
            co_await checking;
        }
    } catch (const InputChangedException& e) {
        results.reset();
        changed = e.message();
    } catch (const std::exception& e) {
        // As in runBody, an error after the conversion itself must not leave results behind that
        // would be taken for success.
        results.reset();
        failure = errorText(e);
    }
    if (!run) co_return;
    // At most one of the three is set. When none is, onFail has already published the
    // output-folder sentence and there is nothing to add.
    if (results) {
        completeWorkbook(*results);
    } else if (!changed.isEmpty()) {
        publish({.status = ConversionRunState::error, .error = changed});
    } else if (!failure.isEmpty()) {
        failWith(failure);
    }
}

void ConversionNotifier::complete(const ConversionResult& result) {
    recordHistory(result);
    publish({.status = ConversionRunState::done, .result = result});
}

// The log gets one record per sheet file, while the state takes the whole list in sheetResults
// rather than result. An empty list still ends as done, with no record written.
void ConversionNotifier::completeWorkbook(const std::vector<ConversionResult>& results) {
    for (const ConversionResult& r : results) recordHistory(r);
    publish({.status = ConversionRunState::done, .sheetResults = results});
}

void ConversionNotifier::failWith(const QString& text) {
    publish({.status = ConversionRunState::error, .error = conversionFailureText(text)});
}

void ConversionNotifier::recordHistory(const ConversionResult& result) {
    ActivityRecord r;
    r.id = newActivityId();
    r.timestamp = nowMicros();
    r.operation = QStringLiteral("convert");
    r.inputPath = result.inputPath;
    r.inputFormat = result.sourceFormat;
    r.inputSizeMb = toMb(result.inputBytes);
    r.outputFile = QFileInfo(result.outputPath).fileName();
    r.outputFormat = result.targetFormat;
    r.outputSizeMb = toMb(result.outputBytes);
    // How many times smaller the output is: 100 MB turned into 25 MB gives 4.0, and a value below
    // 1 means that the file grew. An empty output is recorded as 1.0, which avoids a division by
    // zero.
    r.ratio = result.outputBytes < 1 ? 1.0 : double(result.inputBytes) / double(result.outputBytes);
    r.conversionOp = label(conversionOpToRun(state()));
    r.rows = result.rows;
    r.columns = result.columns;
    // Microseconds to seconds: 1,500,000 becomes 1.5.
    r.durationS = double(result.duration.count()) / 1e6;
    r.isBatch = false;
    r.source = QStringLiteral("manual");
    // Handed over without waiting; a failure to store it does not change the run.
    // (A task left unawaited runs on by itself.)
    QCoro::Task<void> pending = container().notifier(activityLogProvider).add(std::move(r));
}

}  // namespace fenwa
