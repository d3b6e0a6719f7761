#pragma once

// The single-file compression or decompression the compress card shows: choose a file, run it
// into the output folder, prove a compression by a round trip, record it in the activity log.
//
// A run writes into a hidden staging file beside its output and renames it to the output name
// only when the run is still the newest and (for a compression) its round trip passed; a stale or
// failed run deletes what it staged. A stale run publishes nothing.

#include <QString>

#include <exception>
#include <optional>

#include "compression/compression_state.h"
#include "core/providers.h"
#include "model/enums.h"

namespace fenwa {

class CompressionNotifier : public Notifier<CompressionState> {
public:
    // Takes a chosen file; true when it was taken. Nothing changes when it does not exist, or
    // while a run is in progress (the run keeps its file: selectionRefusal() says why); a later
    // choice or a reset wins over one still being read.
    QCoro::Task<bool> selectFile(QString path);
    // Whether a run is compressing, decompressing or verifying.
    bool isRunning() const;
    // While a run is in progress: "<Compression or Decompression> is running — please wait".
    std::optional<QString> selectionRefusal() const;
    // Runs the chosen file; completes when the run ended (failures end in the error state).
    QCoro::Task<void> runCompression();
    // Back to the initial state; a run in progress becomes stale.
    void reset();
    // The card's mode toggle.
    void setOp(CompressionOp op);

    // The sentence shown for a failure of a compression or decompression.
    static QString errorSentence(const std::exception_ptr& error, bool decompress);

protected:
    CompressionState build() override { return {}; }

private:
    void publishProgress(double progress);
    void publishDone(const CompressionJobResult& job);

    QCoro::Task<void> runDecompression(RunCheck run, QString input, QString output);
    QCoro::Task<void> runCompressionOf(RunCheck run, QString input, QString output, qint64 size,
                                       std::optional<FileFormat> format);

    RunCounter runs_;  // holds the marker of the current run
    RunCounter selections_;
};

inline const NotifierProvider<CompressionNotifier> compressionProvider("compression");

// The output file name of a run: decompression strips a final ".czl" or else ".zl" (lower case
// only); compression appends ".zl" up to the frame limit and ".czl" above it.
QString compressionOutputName(const QString& inputFileName, bool decompress, qint64 sizeBytes);

// Whether the input's last extension, in lower case, is "zl" or "czl".
bool isCompressedInputName(const QString& path);

}  // namespace fenwa
