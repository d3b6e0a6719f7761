#pragma once

// The cards that close a finished run: a "Done" badge, one large figure, the total time and one
// tile per stage, sliding and fading in the first time they are shown.
//
//   auto* card = new BatchResultCard(batchState);      // computes its content from the batch
//   auto* card = new PipelineSummaryCard({.flow = "CSV → Parquet → .zl", .ratio = 4.2,
//                                         .stages = summaries, .totalMs = 850}, onDismiss);

#include <QColor>
#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "automation/batch_state.h"
#include "theme/app_colors.h"
#include "widgets/tap_control.h"

class QToolButton;
class QVBoxLayout;

namespace fenwa {

class EntranceAnimation;

// One stage of a result.
struct StageSummary {
    QString label;     // "CONVERT", "COMPRESS", "DECOMPRESS", "CLOUD"
    QString headline;  // the stage's main figure
    QString detail;    // may be empty
    std::optional<std::chrono::microseconds> duration;
    std::optional<QString> copyText;  // a value to copy, such as an output path
    QColor color;
    bool operator==(const StageSummary&) const = default;
};

// Items by status over all items.
struct BatchCounts {
    int done = 0, errors = 0, skipped = 0, total = 0;
};
BatchCounts batchCounts(const BatchState& state);

// The sum over the items of their conversion, compression and upload times, each in whole ms.
qint64 batchTotalMs(const BatchState& state);

// The tiles of a finished batch, in stage order; one tile of the mode when no stage applies.
QList<StageSummary> batchStageSummaries(const BatchState& state, const AppColors& tokens);

// What the batch card shows in its header.
struct BatchResultTexts {
    QString header;    // "7/10 files done · 2 errors · 1 skipped"
    QString figure;    // "4.2" or "7"
    QString suffix;    // "× combined" or " files done"
    QString trailing;  // "2 failed · 1 skipped", empty without failures
};
BatchResultTexts batchResultTexts(const BatchState& state);

// A stage's box: its dot, label and time, its headline and its detail with an optional copy icon.
class StageSummaryTile : public QWidget {
    Q_OBJECT
public:
    explicit StageSummaryTile(StageSummary summary, QWidget* parent = nullptr);
    const StageSummary& summary() const { return summary_; }
    // The copy icon, present only with a detail and a copy text.
    QToolButton* copyButton() const { return copy_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StageSummary summary_;
    QToolButton* copy_ = nullptr;
};

// An open-folder icon, the path, and "Open folder".
class OpenFolderRow : public QWidget {
    Q_OBJECT
public:
    explicit OpenFolderRow(QString path, QWidget* parent = nullptr);
    QString path() const { return path_; }
    // What "Open folder" does with the path; the system file manager unless replaced.
    std::function<void(const QString&)> open;

private:
    QString path_;
};

// The frame both cards share: border and bar in the success colour, the header row, the tiles
// and, under them, the card's own rows. Its content is rebuilt on a theme change.
class ResultCardFrame : public TapControl {
    Q_OBJECT
public:
    explicit ResultCardFrame(QWidget* parent = nullptr);
    bool entranceFinished() const;
    // The texts of the header row, in order: header, figure, suffix, total time, trailing.
    QStringList headerTexts() const;
    QList<StageSummaryTile*> tiles() const;

protected:
    struct Content {
        QString header;
        QString figure;
        QString suffix;
        int figureSize = 30;
        qint64 totalMs = 0;
        QString trailing;  // in the error colour
        bool chevron = false;
        QList<StageSummary> stages;
        std::optional<QString> folder;  // an open-folder row under the tiles
    };
    void setContent(Content content);
    virtual Content content() const = 0;
    void rebuild();

private:
    QWidget* body_ = nullptr;
    QVBoxLayout* column_;
    QStringList headerTexts_;
    EntranceAnimation* entrance_;
};

// The card of a single-file pipeline; its content comes from the pipeline page.
class PipelineSummaryCard : public ResultCardFrame {
    Q_OBJECT
public:
    struct Input {
        QString flow;   // the formats of the run joined by arrows
        double ratio = 1;
        QList<StageSummary> stages;
        qint64 totalMs = 0;
        bool operator==(const Input&) const = default;
    };
    PipelineSummaryCard(Input input, std::function<void()> onDismiss, QWidget* parent = nullptr);
    // Draws other content (the same run in another theme); the entrance does not play again.
    void setInput(Input input);

protected:
    Content content() const override;

private:
    Input input_;
};

// The card of a finished batch, drawn from the batch state it is given.
class BatchResultCard : public ResultCardFrame {
    Q_OBJECT
public:
    explicit BatchResultCard(BatchState state, QWidget* parent = nullptr);
    // Draws another state of the batch; the entrance does not play again.
    void setState(BatchState state);
    OpenFolderRow* folderRow() const;

protected:
    Content content() const override;

private:
    BatchState state_;
};

}  // namespace fenwa
