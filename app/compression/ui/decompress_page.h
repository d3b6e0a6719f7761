#pragma once

// The Decompress section: a drop zone while the queue is empty, else the queue's list and its
// control row. The queue is the page's own (it goes when the page goes).

#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

#include "compression/decompress_queue.h"
#include "core/list_model.h"
#include "core/providers.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

namespace fenwa {

// "2 done", "1 error", "3 errors", "4 pending"
QString queueDoneText(int n);
QString queueErrorText(int n);
QString queuePendingText(int n);
// "· starts when <label> ends": pending items that wait for another operation.
QString queueWaitingText(const QString& label);
// The idle view's line under the drop zone: which files, and where their outputs go.
QString decompressOutputHint();
// What a row says to a screen reader: the file, its size and its state.
QString queueRowText(const DecompressQueueItem& item);

// Paints one queue row: status mark, name over size, the restored size or the error, a thin bar
// while it runs.
class DecompressQueueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class DecompressPage : public QWidget {
    Q_OBJECT
public:
    explicit DecompressPage(ProviderContainer& container, QWidget* parent = nullptr);
    DecompressQueue& queue() { return *queue_; }
    // Files dropped or picked: appended to the queue, which starts when idle.
    void addFiles(const QStringList& paths);

    using QueueModel = StateListModel<DecompressQueueState, DecompressQueueItem>;

private:
    void showState(const DecompressQueueState& state);
    void pickInputs();
    void restyle();
    void placeRevealButtons();
    void positionRevealButtons();
    bool eventFilter(QObject* watched, QEvent* event) override;

    DecompressQueue* queue_;
    std::unique_ptr<QueueModel> model_;
    QLabel* icon_;
    QLabel* title_;
    QStackedWidget* views_;
    QLabel* hint_;
    QLabel* hintIcon_;
    QWidget* listBox_;
    QListView* list_;
    QHBoxLayout* counts_;
    QPushButton* add_;
    QPushButton* clear_;
    QTimer spin_;  // repaints the running row's ring
    std::vector<QToolButton*> reveal_;  // by row: a done row's folder button, or nullptr
};

}  // namespace fenwa
