#pragma once

#include <QDate>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "core/list_model.h"
#include "core/local_notifier.h"
#include "core/providers.h"
#include "core/time.h"
#include "model/activity_log_notifier.h"
#include "model/usage_stats.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;

namespace fenwa {

// The clock the history reads "now" from (microseconds since the epoch); tests fix it.
using HistoryClock = std::function<qint64()>;
inline const Provider<HistoryClock> historyClockProvider("historyClock", [](Ref&) { return HistoryClock(nowMicros); });

// "just now", "5m ago", "3h ago", "2d ago", then "Mar 14, 2026".
QString timeAgo(qint64 timestampMicros, qint64 nowMicros);
// "TODAY", "YESTERDAY", the weekday ("MONDAY") within a week, else "MAR 14".
QString dayHeaderLabel(const QDate& date, const QDate& today);
// "Compress", "Cloud upload", ...; "COMPRESS", "CLOUD", ... for the badge.
QString activityKindLabel(const QString& operation);
QString activityKindBadge(const QString& operation);
// A megabyte total: "512 KB", "1.5 MB", "2.0 GB", "1.0 TB".
QString formatMbTotal(double mb);
// The per-kind detail of a row: "4.0× −7.5 MB", "1.3M rows", ... (convert: without its chip).
QString activityDetail(const ActivityRecord& record);
// The convert chip: the conversion label, else "CSV → PARQUET" from the formats.
QString conversionChip(const ActivityRecord& record);
// The four tiles of the summary card: label, value, caption.
struct SummaryTile {
    QString label, value, caption;
};
std::vector<SummaryTile> summaryTiles(const UsageStats& stats);
// "Activity Log"'s subtitle for the number of entries shown.
QString historySubtitle(size_t shown, bool cleared);

// One row of the history list: the summary card, the "Log" row, the cleared notice, a day header
// or an entry.
struct HistoryRow {
    enum class Kind { summary, log, cleared, day, entry };
    Kind kind = Kind::entry;
    QString key;
    QDate day;
    int position = 0;  // entries: 1 for the newest
    std::optional<ActivityRecord> record;
    std::optional<UsageStats> stats;
    bool operator==(const HistoryRow&) const = default;
};
struct HistoryRows {
    std::vector<HistoryRow> rows;
};
// The page's rows as state, republished whenever the log or the statistics change.
class HistoryRowsNotifier : public LocalNotifier<HistoryRows> {
public:
    using LocalNotifier::LocalNotifier;
    void set(HistoryRows rows) { setState(std::move(rows)); }
};
// The rows for the shown entries; days are the entries' local calendar dates.
std::vector<HistoryRow> historyRows(const ActivityList& shown, const UsageStats& stats, bool cleared);

enum HistoryRole { historyRowRole = Qt::UserRole + 1 };

// Paints the rows; the entry under the pointer shows its border in the kind's colour and its
// delete button.
class HistoryDelegate : public QStyledItemDelegate {
public:
    HistoryDelegate(HistoryClock clock, QObject* parent = nullptr);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The delete button of an entry painted in `rect`.
    static QRect deleteRect(const QRect& rect);

private:
    void paintSummary(QPainter* p, const QRect& r, const UsageStats& stats) const;
    void paintEntry(QPainter* p, const QRect& r, const HistoryRow& row, bool hovered) const;
    HistoryClock clock_;
};

// The history section: all-time summary and the activity log, newest first, grouped by day.
class HistoryPage : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPage(ProviderContainer& container, QWidget* parent = nullptr);
    QListView* list() const { return list_; }
    QString subtitle() const;
    int rowCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void restyle();
    void activate(const QModelIndex& index, const QPoint& at);
    // Deletes the entry; a failure is said and the entry stays.
    void deleteEntry(const QString& id);
    static QCoro::Task<void> openInPipeline(QPointer<HistoryPage> page, ProviderContainer* container, QString input);
    void confirmClear();
    ProviderContainer& container_;
    HistoryRowsNotifier* rows_;
    StateListModel<HistoryRows, HistoryRow>* model_;
    QStackedLayout* stack_;
    QWidget* loading_;
    QLabel* error_;
    QWidget* empty_;
    QWidget* data_;
    QLabel* title_;
    QLabel* subtitle_;
    QPushButton* clearAll_;
    QListView* list_;
    QPushButton* loadMore_;
    std::vector<QLabel*> emptyTexts_;
};

}  // namespace fenwa
