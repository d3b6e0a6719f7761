#pragma once

// The batch's files as a model/view list: one painted row per item with its status icon, name,
// warnings before the run, figures and step during it and its outcome after it.

#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>

#include <vector>

#include "automation/batch_notifier.h"
#include "core/list_model.h"

namespace fenwa {

// inputBytes / compressedBytes with one decimal and "×"; 1.0× below one compressed byte.
QString batchRatioText(const CompressionResult& result);
// The saved share, 0..100, rounded.
int batchSavedPercent(const CompressionResult& result);

enum class RowTone { text, muted, accent, success, error, amber, convert, compress, cloud };
struct RowPiece {
    QString text;
    RowTone tone = RowTone::text;
    bool badge = false;
    bool operator==(const RowPiece&) const = default;
};

// The detail at the end of a row; a running item ends with its step text (the view adds the time).
// Once the batch is cancelled, an item it never reached reads "Not run".
std::vector<RowPiece> batchItemDetail(const BatchItem& item, const PipelineConfig& config, BatchRunState runState);
// The warnings line of a pending item, or empty.
QString batchItemWarningText(const BatchItem& item);
bool batchItemHasErrorWarning(const BatchItem& item);

QColor rowToneColor(RowTone tone);

// A row of the model: the item and the batch's configuration and run state it is read with.
struct BatchFileRowData {
    BatchItem item;
    PipelineConfig config;
    BatchRunState runState = BatchRunState::idle;
    bool operator==(const BatchFileRowData&) const = default;
};

class BatchFileModel : public StateListModel<BatchState, BatchFileRowData> {
public:
    explicit BatchFileModel(BatchNotifier& notifier, QObject* parent = nullptr);
};

class BatchFileDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Seconds since the item was first painted running.
    qint64 elapsedSeconds(const QString& path) const;

private:
    mutable QHash<QString, QElapsedTimer> runningSince_;
};

class BatchFileList : public QListView {
    Q_OBJECT
public:
    explicit BatchFileList(BatchNotifier& notifier, QWidget* parent = nullptr);
    BatchFileModel* fileModel() const { return model_; }

private:
    BatchFileModel* model_;
    QTimer ticker_;  // repaints elapsed times while an item runs
};

}  // namespace fenwa
