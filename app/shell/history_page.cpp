/*
 * Shows the activity log: a summary card, day headings and one row for each run. A change in the
 * log or in the usage totals leads to rebuild(), which picks the loading, error, empty or data
 * view and turns the records into a flat row list through historyRows(). The list model hands out
 * pointers to those rows, and HistoryDelegate paints them. Clicks and keys reach the page through
 * event filters and become calls on the notifiers; for deleting and clearing, the page changes
 * only when the provider reports its new state.
 */
#include "shell/history_page.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "compression/compression_notifier.h"
#include "model/navigation_state.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/floating_message.h"
#include "widgets/formatters.h"
#include "widgets/scroll_page.h"
#include "widgets/status_ring.h"
#include "widgets/svg_picture.h"

namespace fenwa {

namespace {

// Keeps month and weekday names in English, like the rest of the texts, whatever the system's
// language is.
const QLocale kEnUs(QLocale::English, QLocale::UnitedStates);
// Timestamps here are microseconds since the epoch, so one second is 1,000,000.
constexpr qint64 kSecond = 1000000;

// Qt counts in milliseconds, hence the division. The date is in local time, so a day in the list
// changes at the user's midnight and not at UTC's.
QDate localDate(qint64 micros) { return QDateTime::fromMSecsSinceEpoch(micros / 1000).date(); }

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

// "compress" has no line of its own: it shares the highlight colour with operations that are not
// known here.
QColor kindColor(const QString& operation, const AppTheme& t) {
    if (operation == QLatin1String("decompress")) return t.colors.info;
    if (operation == QLatin1String("convert")) return t.colors.convert;
    if (operation == QLatin1String("cloud")) return t.colors.secondary;
    if (operation == QLatin1String("batch")) return t.colors.tertiary;
    return t.colors.highlight;
}

// Row heights in pixels, used by sizeHint(). The painting code places its parts at fixed offsets
// inside them: the last line of the cleared row, for example, ends at 62 + 20 = 82 of 96. Change
// both together.
constexpr int kEntryHeight = 52;
constexpr int kDayHeight = 36;
constexpr int kLogHeight = 40;
constexpr int kClearedHeight = 96;

// A small rounded chip of text; returns its width.
double drawChip(QPainter* p, double x, const QRect& r, const QString& text, const QFont& font, const QColor& fg,
                const QColor& bg, bool dryRun = false) {
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(text) + 12;
    // A dry run only measures and leaves the painter alone. Callers use it to decide whether a
    // chip fits before drawing it, so both calls need the same text and font. The 12 added above
    // is 6 px of padding on each side.
    if (dryRun) return w;
    const QRectF chip(x, r.center().y() - 9, w, 18);
    p->setPen(Qt::NoPen);
    p->setBrush(bg);
    p->drawRoundedRect(chip, 5, 5);
    p->setPen(fg);
    p->setFont(font);
    p->drawText(chip, Qt::AlignCenter, text);
    return w;
}

}  // namespace

// Whole units are rounded down: 90 seconds give 90 / 60 = 1, "1m ago", and 47 hours give "1d ago".
// A timestamp later than now makes the difference negative and reads "just now". From seven days
// on the local date is shown instead.
QString timeAgo(qint64 timestampMicros, qint64 nowMicros) {
    const qint64 elapsed = nowMicros - timestampMicros;
    if (elapsed < 60 * kSecond) return QStringLiteral("just now");
    if (elapsed < 3600 * kSecond) return QString::number(elapsed / (60 * kSecond)) + QStringLiteral("m ago");
    if (elapsed < 24 * 3600 * kSecond) return QString::number(elapsed / (3600 * kSecond)) + QStringLiteral("h ago");
    if (elapsed < 7 * 24 * 3600 * kSecond) return QString::number(elapsed / (24 * 3600 * kSecond)) + QStringLiteral("d ago");
    return kEnUs.toString(localDate(timestampMicros), QStringLiteral("MMM d, yyyy"));
}

// Counts calendar days, not 24-hour spans, so a run from 23:59 is "YESTERDAY" two minutes later.
// Two to six days back give the weekday; at seven the name would be today's own again, so the date
// takes over.
QString dayHeaderLabel(const QDate& date, const QDate& today) {
    const qint64 days = date.daysTo(today);
    if (days == 0) return QStringLiteral("TODAY");
    if (days == 1) return QStringLiteral("YESTERDAY");
    if (days > 6) return kEnUs.toString(date, QStringLiteral("MMM d")).toUpper();
    return kEnUs.toString(date, QStringLiteral("dddd")).toUpper();
}

// An operation without a label is shown under its raw name rather than left blank. The result is
// used in the row text that screen readers get.
QString activityKindLabel(const QString& op) {
    if (op == QLatin1String("compress")) return QStringLiteral("Compress");
    if (op == QLatin1String("decompress")) return QStringLiteral("Decompress");
    if (op == QLatin1String("convert")) return QStringLiteral("Convert");
    if (op == QLatin1String("cloud")) return QStringLiteral("Cloud upload");
    if (op == QLatin1String("batch")) return QStringLiteral("Batch");
    return op;
}

QString activityKindBadge(const QString& op) { return op == QLatin1String("cloud") ? QStringLiteral("CLOUD") : op.toUpper(); }

// Units step by 1024: 1536 MB becomes "1.5 GB" and 0.5 MB becomes "512 KB". Below 1 MB there are
// no decimals, so a total of zero reads "0 KB".
QString formatMbTotal(double mb) {
    constexpr double kMbPerGb = 1024, kMbPerTb = 1024 * kMbPerGb;
    if (mb >= kMbPerTb) return oneDecimal(mb / kMbPerTb) + QStringLiteral(" TB");
    if (mb >= kMbPerGb) return oneDecimal(mb / kMbPerGb) + QStringLiteral(" GB");
    if (mb >= 1) return oneDecimal(mb) + QStringLiteral(" MB");
    return QString::number(mb * 1024, 'f', 0) + QStringLiteral(" KB");
}

QString conversionChip(const ActivityRecord& r) {
    // A recorded conversion name wins; if it is absent or empty, the chip is put together from the
    // two formats, such as "csv → json".
    if (r.conversionOp && !r.conversionOp->isEmpty()) return *r.conversionOp;
    return r.inputFormat + QStringLiteral(" → ") + r.outputFormat;
}

QString activityDetail(const ActivityRecord& r) {
    // The difference is taken without its sign, because the sign shown is chosen by the operation:
    // 30 MB compressed to 10 MB at ratio 3 gives "3.0×  −20.0 MB", and the way back gives a plus.
    const QString diff = oneDecimal(std::abs(r.inputSizeMb - r.outputSizeMb)) + QStringLiteral(" MB");
    if (r.operation == QLatin1String("compress")) return oneDecimal(r.ratio) + QStringLiteral("×  −") + diff;
    if (r.operation == QLatin1String("decompress")) return oneDecimal(r.ratio) + QStringLiteral("×  +") + diff;
    // The row count is optional. An empty result, here or for a batch, makes paintEntry() leave
    // the column out and give its width to the name.
    if (r.operation == QLatin1String("convert")) return r.rows ? formatRowCount(*r.rows) : QString();
    if (r.operation == QLatin1String("cloud")) return oneDecimal(r.outputSizeMb) + QStringLiteral(" MB");
    return QString();
}

// Returns four tiles in a fixed order. paintSummary() loops over exactly four and matches them by
// index with its own icons and colours, so a tile added or moved here needs the same change there.
std::vector<SummaryTile> summaryTiles(const UsageStats& s) {
    const auto runs = [](qint64 n) { return QString::number(n) + (n == 1 ? QStringLiteral(" run") : QStringLiteral(" runs")); };
    return {
        {QStringLiteral("Total runs"), QString::number(s.compressRuns + s.convertRuns + s.cloudRuns + s.batchRuns),
         QStringLiteral("all time")},
        {QStringLiteral("Data saved"), formatMbTotal(s.totalSavedMb),
         s.compressRuns == 0 ? QStringLiteral("0 compress runs")
                             : oneDecimal(s.sumRatios / double(s.compressRuns)) + QStringLiteral("× avg ratio")},
        {QStringLiteral("Converted"), formatMbTotal(s.totalConvertedMb), runs(s.convertRuns)},
        {QStringLiteral("Batch runs"), QString::number(s.batchRuns), formatMbTotal(s.totalProcessedMb)},
    };
}

QString historySubtitle(size_t n, bool cleared) {
    if (cleared) return QStringLiteral("Log cleared · all-time summary retained");
    // One run is "1 run", zero or several are "runs". From 10,000 on the text names the limit
    // instead of pointing to the summary.
    if (n < 10000)
        return QString::number(n) + (n == 1 ? QStringLiteral(" run") : QStringLiteral(" runs")) +
               QStringLiteral(" in log · all-time summary below");
    return QString::number(n) + QStringLiteral(" in log · 10,000 max");
}

// Turns the records into the flat list that the view shows: the summary and the "Log" heading
// first, then a day row in front of each group of neighbouring records from the same local day.
// Records keep the order they come in; nothing is sorted here. The summary stays in place even
// when the log was cleared.
std::vector<HistoryRow> historyRows(const ActivityList& shown, const UsageStats& stats, bool cleared) {
    std::vector<HistoryRow> rows;
    // In the worst case each record has a day of its own and needs two rows; the 3 covers the
    // summary, the heading and the cleared note.
    rows.reserve(shown.size() * 2 + 3);
    rows.push_back({HistoryRow::Kind::summary, QStringLiteral("summary"), {}, 0, std::nullopt, stats});
    rows.push_back({HistoryRow::Kind::log, QStringLiteral("log"), {}, 0, std::nullopt, std::nullopt});
    if (cleared) {
        rows.push_back({HistoryRow::Kind::cleared, QStringLiteral("cleared"), {}, 0, std::nullopt, std::nullopt});
        return rows;
    }
    // A default QDate is null and differs from a real day, so the first record opens a day heading
    // without a special case.
    QDate previous;
    int position = 0;
    for (const ActivityRecord& r : shown) {
        const QDate day = localDate(r.timestamp);
        if (day != previous) {
            // A day may come back after an older one (timestamps out of order): its key stays unique.
            rows.push_back({HistoryRow::Kind::day, QStringLiteral("d:") + day.toString(Qt::ISODate) + u':' + r.id, day, 0,
                            std::nullopt, std::nullopt});
            previous = day;
        }
        // The position runs on across the days and starts at 1. The row holds its own copy of the
        // record, so painting it does not depend on the list passed in.
        rows.push_back({HistoryRow::Kind::entry, QStringLiteral("e:") + r.id, day, ++position, r, std::nullopt});
    }
    return rows;
}

// --- delegate ------------------------------------------------------------------------------------

HistoryDelegate::HistoryDelegate(HistoryClock clock, QObject* parent) : QStyledItemDelegate(parent), clock_(std::move(clock)) {}

// The delete button's square, worked out in one place because paintEntry() draws it and activate()
// tests clicks against it. For a row at 0,0 of 600 by 52 px, the inset box ends at x 599 and has
// its centre at y 25, so the button is 28 by 28 px at 565,11.
QRect HistoryDelegate::deleteRect(const QRect& rect) {
    const QRect box = rect.adjusted(0, 3, 0, -3);
    return QRect(box.right() - 34, box.center().y() - 14, 28, 28);
}

QSize HistoryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto row = index.data(historyRowRole).value<const HistoryRow*>();
    // Rows are as wide as the viewport. The cast means that this delegate may only be installed on
    // a QListView; 600 is used when the option names no widget.
    const int width = option.widget ? static_cast<const QListView*>(option.widget)->viewport()->width() : 600;
    if (!row) return {width, kEntryHeight};
    switch (row->kind) {
        // The 480 px limit must equal the one in paintSummary(): from there on the four tiles
        // stand in one row and 112 px are enough, while below it they stand two by two and need
        // 208.
        case HistoryRow::Kind::summary: return {width, width >= 480 ? 112 : 208};
        case HistoryRow::Kind::log: return {width, kLogHeight};
        case HistoryRow::Kind::cleared: return {width, kClearedHeight};
        case HistoryRow::Kind::day: return {width, kDayHeight};
        case HistoryRow::Kind::entry: return {width, kEntryHeight};
    }
    return {width, kEntryHeight};
}

void HistoryDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto row = index.data(historyRowRole).value<const HistoryRow*>();
    // A null pointer means that the index carries no row, and nothing is drawn.
    if (!row) return;
    const AppTheme& t = currentTheme();
    // The cases change font, pen and brush freely; save() and the restore() at the end keep that
    // from reaching the next row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    switch (row->kind) {
        case HistoryRow::Kind::summary: paintSummary(p, r, row->stats.value_or(UsageStats{})); break;
        case HistoryRow::Kind::log:
            p->setFont(appFont(textFontFamily(), 14, 700));
            p->setPen(t.scheme.onSurface);
            p->drawText(r.adjusted(2, 8, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Log"));
            break;
        case HistoryRow::Kind::cleared: {
            p->setPen(t.mutedText());
            p->setFont(iconFont(true, 20));
            p->drawText(QRect(r.left(), r.top() + 12, r.width(), 26), Qt::AlignCenter, iconText(icons::solid(0xF1F8)));
            p->setFont(appFont(textFontFamily(), 13, 600));
            p->setPen(t.scheme.onSurface);
            p->drawText(QRect(r.left(), r.top() + 42, r.width(), 20), Qt::AlignCenter, QStringLiteral("Log entries cleared"));
            p->setFont(appFont(textFontFamily(), 12, 400));
            p->setPen(t.mutedText());
            p->drawText(QRect(r.left(), r.top() + 62, r.width(), 20), Qt::AlignCenter,
                        QStringLiteral("Your all-time summary above is preserved."));
            break;
        }
        // The label is worked out at paint time from the clock, so after midnight "TODAY" turns
        // into "YESTERDAY" with the next repaint, without new rows.
        case HistoryRow::Kind::day:
            p->setFont(appFont(textFontFamily(), 11, 700, 0.8));
            p->setPen(t.mutedText());
            p->drawText(r.adjusted(4, 10, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        dayHeaderLabel(row->day, localDate(clock_())));
            break;
        case HistoryRow::Kind::entry:
            paintEntry(p, r, *row, option.state & QStyle::State_MouseOver);
            // Drawn after the entry so that the focus ring lies on top of its box.
            if (option.state & QStyle::State_HasFocus) {
                p->setPen(QPen(t.scheme.primary, 2));
                p->setBrush(Qt::NoBrush);
                p->drawRoundedRect(QRectF(r.adjusted(1, 4, -1, -4)), 10, 10);
            }
            break;
    }
    p->restore();
}

void HistoryDelegate::paintSummary(QPainter* p, const QRect& r, const UsageStats& stats) const {
    const AppTheme& t = currentTheme();
    // The half pixel puts the 1 px outline on pixel centres; on whole coordinates antialiasing
    // would spread it over two pixels.
    const QRectF card = QRectF(r).adjusted(0.5, 8.5, -0.5, -8.5);
    p->setPen(QPen(t.scheme.outlineVariant, 1));
    p->setBrush(t.scheme.surfaceContainerLow);
    p->drawRoundedRect(card, 14, 14);
    const auto tiles = summaryTiles(stats);
    const IconGlyph glyphs[] = {icons::solid(0xF201), icons::solid(0xF0C7), icons::solid(0xF362), icons::solid(0xF5FD)};
    const QColor colors[] = {t.colors.highlight, t.colors.success, t.colors.convert, t.colors.tertiary};
    const bool oneRow = r.width() >= 480;
    const int columns = oneRow ? 4 : 2;
    const double tileW = (card.width() - 16) / columns;
    const double tileH = oneRow ? card.height() - 16 : (card.height() - 16) / 2;
    for (int i = 0; i < 4; ++i) {
        // Fills the grid row by row. With two columns, tile 3 gets column 3 % 2 = 1 and row 3 / 2
        // = 1, the lower right; with four columns the row is 0 for all of them.
        const QRectF tile(card.left() + 8 + (i % columns) * tileW, card.top() + 8 + (i / columns) * tileH, tileW, tileH);
        const QRectF in = tile.adjusted(10, 8, -8, -6);
        p->setPen(colors[i]);
        p->setFont(iconFont(glyphs[i].solid, 12));
        p->drawText(QRectF(in.left(), in.top(), 16, 16), Qt::AlignCenter, iconText(glyphs[i]));
        p->setFont(appFont(textFontFamily(), 10, 700, 0.6));
        p->setPen(t.mutedText());
        // The metrics have to be taken after setFont(), since they cut the label to the width it
        // has in this font.
        const QFontMetricsF lm(p->font());
        p->drawText(QRectF(in.left() + 20, in.top(), in.width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
                    lm.elidedText(tiles[size_t(i)].label.toUpper(), Qt::ElideRight, in.width() - 20));
        p->setFont(appFont(displayFontFamily(), 22, 700));
        p->setPen(t.scheme.onSurface);
        p->drawText(QRectF(in.left(), in.top() + 20, in.width(), 30), Qt::AlignLeft | Qt::AlignVCenter, tiles[size_t(i)].value);
        p->setFont(appFont(textFontFamily(), 11, 400));
        p->setPen(t.mutedText());
        const QFontMetricsF cm(p->font());
        p->drawText(QRectF(in.left(), in.top() + 52, in.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                    cm.elidedText(tiles[size_t(i)].caption, Qt::ElideRight, in.width()));
    }
}

// Lays out one entry from both ends: x moves right past the position and the badges, "right" moves
// left past time, detail and chips, and the file name is cut to fit between them. The row must
// hold a record, which historyRows() sets for entry rows.
void HistoryDelegate::paintEntry(QPainter* p, const QRect& rect, const HistoryRow& row, bool hovered) const {
    const AppTheme& t = currentTheme();
    const ActivityRecord& rec = *row.record;
    const QColor kind = kindColor(rec.operation, t);
    const QRectF box = QRectF(rect).adjusted(0.5, 3.5, -0.5, -3.5);
    p->setPen(QPen(hovered ? withAlpha(kind, 0.35) : t.scheme.outlineVariant, 1));
    p->setBrush(t.scheme.surface);
    p->drawRoundedRect(box, 10, 10);
    const QRect r = box.toRect();
    double x = r.left() + 12;
    const QFont small = appFont(textFontFamily(), 11, 500);
    const QFont badgeFont = appFont(textFontFamily(), 9.5, 700, 0.5);
    // Position.
    p->setFont(small);
    p->setPen(t.mutedText());
    p->drawText(QRectF(x, r.top(), 28, r.height()), Qt::AlignLeft | Qt::AlignVCenter, QString::number(row.position));
    x += 32;
    x += drawChip(p, x, r, activityKindBadge(rec.operation), badgeFont, kind, withAlpha(kind, 0.14)) + 6;
    if (rec.isBatch) x += drawChip(p, x, r, QStringLiteral("BATCH"), badgeFont, t.colors.tertiary, withAlpha(t.colors.tertiary, 0.14)) + 6;
    // From the right: delete button, time, detail, steps; the name takes what is left.
    double right = r.right() - 40;
    const QString ago = timeAgo(rec.timestamp, clock_());
    const QFontMetricsF sm(small);
    const double agoW = sm.horizontalAdvance(ago);
    p->setPen(t.mutedText());
    p->setFont(small);
    p->drawText(QRectF(right - agoW, r.top(), agoW, r.height()), Qt::AlignRight | Qt::AlignVCenter, ago);
    right -= agoW + 14;
    const QFont detailFont = appFont(monospaceFontFamily(), 11.5, 500);
    const QString detail = activityDetail(rec);
    if (!detail.isEmpty()) {
        const double w = QFontMetricsF(detailFont).horizontalAdvance(detail);
        p->setFont(detailFont);
        p->setPen(rec.operation == QLatin1String("compress") ? t.colors.success : t.scheme.onSurface);
        p->drawText(QRectF(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, detail);
        right -= w + 8;
        // The upload sign stands left of the size: 14 px for the sign and 6 px of gap make the 20.
        if (rec.operation == QLatin1String("cloud")) {
            p->setFont(iconFont(true, 11));
            p->setPen(t.colors.secondary);
            p->drawText(QRectF(right - 14, r.top(), 14, r.height()), Qt::AlignCenter, iconText(icons::solid(0xF093)));
            right -= 20;
        }
    }
    if (rec.operation == QLatin1String("convert")) {
        const QString chip = conversionChip(rec);
        const double w = drawChip(p, 0, r, chip, badgeFont, t.colors.convert, QColor(), true);
        // The chip is drawn only if more than 60 px remain for the name. With x at 120, right at
        // 400 and a chip of 100, 300 > 180 holds and right becomes 292. In a narrow window the
        // chip is dropped and the name keeps the space.
        if (right - w > x + 60) {
            drawChip(p, right - w, r, chip, badgeFont, t.colors.convert, withAlpha(t.colors.convert, 0.12));
            right -= w + 8;
        }
    }
    if (rec.pipelineSteps && rec.pipelineSteps->size() >= 2) {
        double w = 0;
        // Measures the whole chain first: each chip plus 14 px for an arrow, less the one arrow
        // too many. Chips of 40 and 50 give 40 + 14 + 50 = 104. The drawing loop below advances by
        // the same amounts, so the two must be changed together.
        for (const QString& s : *rec.pipelineSteps) w += drawChip(p, 0, r, s.toUpper(), badgeFont, QColor(), QColor(), true) + 14;
        w -= 14;
        // The chain is shown whole or not at all, with the same 60 px reserved for the name as
        // above.
        if (right - w > x + 60) {
            double cx = right - w;
            for (size_t i = 0; i < rec.pipelineSteps->size(); ++i) {
                if (i) {
                    p->setFont(iconFont(true, 8));
                    p->setPen(t.mutedText());
                    p->drawText(QRectF(cx, r.top(), 14, r.height()), Qt::AlignCenter, iconText(icons::solid(0xF061)));
                    cx += 14;
                }
                cx += drawChip(p, cx, r, (*rec.pipelineSteps)[i].toUpper(), badgeFont, t.scheme.onSurfaceVariant,
                               withAlpha(t.scheme.onSurface, 0.06));
            }
            right -= w + 10;
        }
    }
    const QFont nameFont = appFont(textFontFamily(), 13, 600);
    p->setFont(nameFont);
    p->setPen(t.scheme.onSurface);
    const QString name = QFileInfo(rec.inputPath).fileName();
    // In a very narrow row "right" can end up left of x; the width is then held at 0 instead of
    // going negative.
    p->drawText(QRectF(x, r.top(), std::max(0.0, right - x), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(nameFont).elidedText(name, Qt::ElideRight, std::max(0.0, right - x)));
    if (hovered) {
        // Takes the full row rectangle, not the inset r, because deleteRect() applies the inset
        // itself and activate() passes the full one as well.
        const QRect del = deleteRect(rect);
        p->setPen(Qt::NoPen);
        p->setBrush(withAlpha(t.scheme.error, 0.10));
        p->drawEllipse(del);
        p->setFont(iconFont(true, 12));
        p->setPen(t.scheme.error);
        p->drawText(del, Qt::AlignCenter, iconText(icons::solid(0xF1F8)));
    }
}

// --- page ----------------------------------------------------------------------------------------

HistoryPage::HistoryPage(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), rows_(new HistoryRowsNotifier({}, this)), stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("historyPage"));
    // Connects the row state to the list view, with the row's key as its identity. Under
    // historyRowRole the model hands out a pointer to the row itself, which is good only until the
    // next state replaces the rows; a reader that keeps data longer must copy it.
    model_ = new StateListModel<HistoryRows, HistoryRow>(
        *rows_, [](const HistoryRows& s) { return s.rows; }, [](const HistoryRow& r) { return r.key; },
        [](const HistoryRow& r, int role) -> QVariant {
            // The readers ask for exactly const HistoryRow*; with another pointer type value()
            // would give them null.
            if (role == historyRowRole) return QVariant::fromValue(&r);
            // Since the delegate paints everything itself, these texts serve assistive technology
            // rather than the screen.
            if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
            switch (r.kind) {
                case HistoryRow::Kind::summary: {
                    QStringList parts;
                    for (const SummaryTile& t : summaryTiles(r.stats.value_or(UsageStats{})))
                        parts << t.label + QStringLiteral(": ") + t.value + QStringLiteral(", ") + t.caption;
                    return parts.join(QStringLiteral("; "));
                }
                case HistoryRow::Kind::log: return QStringLiteral("Log");
                case HistoryRow::Kind::cleared: return QStringLiteral("Log entries cleared");
                case HistoryRow::Kind::day: return r.day.toString(Qt::ISODate);
                case HistoryRow::Kind::entry:
                    return activityKindLabel(r.record->operation) + QStringLiteral(" — ") + QFileInfo(r.record->inputPath).fileName();
            }
            return {};
        },
        this);

    loading_ = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading_);
    loadingColumn->addWidget(new StatusRing(28, 3), 0, Qt::AlignCenter);
    error_ = new QLabel;
    error_->setAlignment(Qt::AlignCenter);
    error_->setWordWrap(true);

    empty_ = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->addStretch();
    emptyColumn->addWidget(new SvgPicture(QStringLiteral("animation_svg/empty_history.svg"), QSize(140, 160)), 0, Qt::AlignCenter);
    emptyColumn->addSpacing(16);
    for (const QString& text : {QStringLiteral("No activity yet"), QStringLiteral("Run a compression or conversion to see it here.")}) {
        auto* l = new QLabel(text);
        l->setAlignment(Qt::AlignCenter);
        // restyle() finds these by position: 0 is the heading and 1 the hint below it.
        emptyTexts_.push_back(l);
        emptyColumn->addWidget(l);
        emptyColumn->addSpacing(4);
    }
    emptyColumn->addStretch();

    data_ = new QWidget;
    auto* column = new QVBoxLayout(data_);
    column->setContentsMargins(24, 24, 24, 12);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QLabel(QStringLiteral("Activity Log"));
    subtitle_ = new QLabel;
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    clearAll_ = new QPushButton(QStringLiteral("Clear all"));
    clearAll_->setProperty("kind", QStringLiteral("text"));
    clearAll_->setToolTip(QStringLiteral("Clear all history entries"));
    clearAll_->setCursor(Qt::PointingHandCursor);
    header->addWidget(clearAll_, 0, Qt::AlignBottom);
    column->addLayout(header);
    column->addSpacing(8);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("historyList"));
    list_->setProperty("transparent", true);
    list_->setAccessibleName(QStringLiteral("Activity log"));
    list_->setModel(model_);
    list_->setItemDelegate(new HistoryDelegate(container.read(historyClockProvider), list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->verticalScrollBar()->setSingleStep(24);
    // Lays the rows out again when the list is resized, so that sizeHint() is asked anew and the
    // summary can switch between its two heights.
    list_->setResizeMode(QListView::Adjust);
    // Tracking and hover together make rows report State_MouseOver while no button is pressed; the
    // coloured border and the delete button depend on it.
    list_->setMouseTracking(true);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    // Nothing is ever selected; the keyboard actions work on the current index instead.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Two filters are needed because mouse events go to the viewport, while key events go to the
    // list itself.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    list_->setCursor(Qt::PointingHandCursor);
    column->addWidget(list_, 1);
    loadMore_ = new QPushButton(QStringLiteral("Load more"));
    loadMore_->setCursor(Qt::PointingHandCursor);
    column->addSpacing(8);
    column->addWidget(loadMore_, 0, Qt::AlignHCenter);

    stack_->addWidget(loading_);
    stack_->addWidget(error_);
    stack_->addWidget(empty_);
    stack_->addWidget(data_);
    connect(clearAll_, &QPushButton::clicked, this, &HistoryPage::confirmClear);
    connect(loadMore_, &QPushButton::clicked, this, [this] {
        auto loading = sayWhenFailed(QPointer<QWidget>(this), QStringLiteral("Older entries not loaded: "),
                                     container_.notifier(activityLogProvider).loadMore());
        (void)loading;  // says its own failure
    });
    // Both providers lead to the same rebuild(), which reads the two states afresh, so it doesn't
    // matter which of them changes first.
    watch(this, container, activityLogProvider, [this](const AsyncValue<ActivityList>&) { rebuild(); });
    watch(this, container, usageStatsProvider, [this](const AsyncValue<UsageStats>&) { rebuild(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &HistoryPage::restyle);
    restyle();
    rebuild();
}

QString HistoryPage::subtitle() const { return subtitle_->text(); }
int HistoryPage::rowCount() const { return model_->rowCount(); }

// Chooses one of the four views from the present state of log and totals. Loading and error are
// checked first, because log.value() is read only after both have been ruled out.
void HistoryPage::rebuild() {
    const AsyncValue<ActivityList>& log = container_.read(activityLogProvider);
    // Totals that are not available count as zeros, so they never hold back the log.
    const UsageStats stats = container_.read(usageStatsProvider).valueOr(UsageStats{});
    if (log.isLoading()) return stack_->setCurrentWidget(loading_);
    if (log.hasError()) {
        error_->setText(QStringLiteral("Could not load history: ") + log.errorText());
        return stack_->setCurrentWidget(error_);
    }
    const ActivityList& shown = log.value();
    // An empty log has two meanings. Without any processed data nothing has been run yet and the
    // empty view is shown; with totals above zero the entries were cleared, and the data view
    // stays with the summary and a note.
    if (shown.empty() && !(stats.totalProcessedMb > 0)) {
        rows_->set({});
        return stack_->setCurrentWidget(empty_);
    }
    const bool cleared = shown.empty();
    subtitle_->setText(historySubtitle(shown.size(), cleared));
    clearAll_->setVisible(!cleared);
    loadMore_->setVisible(container_.notifier(activityLogProvider).hasMore());
    // The rows are set before the view is switched, so the data view does not come up with rows
    // from an earlier state.
    rows_->set({historyRows(shown, stats, cleared)});
    stack_->setCurrentWidget(data_);
}

void HistoryPage::restyle() {
    const AppTheme& t = currentTheme();
    styleText(title_, textFontFamily(), 20, 700, t.scheme.onSurface);
    styleText(subtitle_, t.text.bodySmall, t.mutedText());
    styleText(error_, t.text.bodyMedium, t.scheme.error);
    if (emptyTexts_.size() == 2) {
        styleText(emptyTexts_[0], textFontFamily(), 16, 700, t.scheme.onSurface);
        styleText(emptyTexts_[1], t.text.bodySmall, t.mutedText());
    }
    clearAll_->setIcon(makeIcon(icons::solid(0xF1F8), 13, t.scheme.primary));
    // The delegate reads the theme each time it paints, so a repaint is all the list needs.
    list_->viewport()->update();
}

// Runs an entry's action for a click or Enter. A point inside the delete button deletes the entry
// at once, without asking; a point elsewhere opens the entry's input in the pipeline. Other kinds
// of row are ignored. The point is in viewport coordinates, as visualRect() is.
void HistoryPage::activate(const QModelIndex& index, const QPoint& at) {
    const auto row = index.data(historyRowRole).value<const HistoryRow*>();
    if (!row || row->kind != HistoryRow::Kind::entry) return;
    const ActivityRecord record = *row->record;  // the row goes with the next state
    if (HistoryDelegate::deleteRect(list_->visualRect(index)).contains(at)) {
        deleteEntry(record.id);
        return;
    }
    auto& compression = container_.notifier(compressionProvider);
    // Asked before the file is opened: if the notifier gives a reason against a new selection,
    // that reason is shown and nothing else happens.
    if (const auto refusal = compression.selectionRefusal()) {
        showFloatingMessage(this, *refusal, 4000);  // the running file stays on the card
        return;
    }
    openInPipeline(QPointer<HistoryPage>(this), &container_, record.inputPath);
}

void HistoryPage::deleteEntry(const QString& id) {
    // The row is not removed here. It goes when the log provider changes and rebuild() runs, so a
    // failed delete leaves the list as it was.
    auto deleting = sayWhenFailed(QPointer<QWidget>(this), QStringLiteral("Entry not deleted: "),
                                  container_.notifier(activityLogProvider).deleteEntry(id));
    (void)deleting;  // says its own failure; the entry stays
}

// The pipeline shows the entry's input once it is taken; an input that is gone is said here.
QCoro::Task<void> HistoryPage::openInPipeline(QPointer<HistoryPage> page, ProviderContainer* container, QString input) {
    // The coroutine works on its own copies of page pointer and path and reaches the container
    // through a pointer, not through the page, which may be deleted while the selection is
    // awaited.
    auto selecting = container->notifier(compressionProvider).selectFile(input);
    const bool taken = co_await selecting;
    // With the page gone there is nowhere to show a message, and the user is not moved to the
    // pipeline from wherever they are now.
    if (!page) co_return;
    if (!taken) {
        showFloatingMessage(page, QDir::toNativeSeparators(input) + QStringLiteral(" is no longer there."), 4000);
        co_return;
    }
    container->notifier(appNavProvider).set(AppNav::pipeline);
}

// Handles left clicks on the viewport and keys on the list. Clicks are acted on and still passed
// on to the view, while the keys handled here return true and go no further.
bool HistoryPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint at = mouse->position().toPoint();
            const QModelIndex index = list_->indexAt(at);
            if (index.isValid()) activate(index, at);
        }
    } else if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = list_->currentIndex();
        // With no current row the index is invalid, its data is empty and the pointer is null, so
        // the entry keys do nothing.
        const auto row = current.data(historyRowRole).value<const HistoryRow*>();
        if (row && row->kind == HistoryRow::Kind::entry) {
            if (key->key() == Qt::Key_Delete) {
                deleteEntry(row->record->id);
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // There is no pointer position for a key press. This point lies outside the row's
                // delete button, so Enter opens the entry and cannot delete it.
                activate(current, QPoint(-1, -1));
                return true;
            }
        }
        // Home and End only scroll; the current row stays where it is, unlike in the list view's
        // own handling.
        if (key->key() == Qt::Key_Home || key->key() == Qt::Key_End) {
            key->key() == Qt::Key_Home ? list_->scrollToTop() : list_->scrollToBottom();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryPage::confirmClear() {
    auto* dialog = new QDialog(this);
    // The dialog is opened with show() and this function returns at once, so the dialog has to
    // delete itself when it closes. The answer arrives through the buttons' signals.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Clear all history?"));
    dialog->setModal(true);
    const AppTheme& t = currentTheme();
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Clear all history?"));
    styleText(title, t.text.titleMedium, t.scheme.onSurface);
    auto* text = new QLabel(QStringLiteral("This removes all activity log entries from the list. Your all-time summary "
                                           "(totals, space saved, best ratio) is preserved and will not be affected."));
    text->setWordWrap(true);
    styleText(text, t.text.bodyMedium, t.mutedText());
    column->addWidget(title);
    column->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setProperty("kind", QStringLiteral("text"));
    auto* clear = new QPushButton(QStringLiteral("Clear all"));
    clear->setProperty("kind", QStringLiteral("filled"));
    clear->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                             .arg(cssColor(t.scheme.error), cssColor(t.scheme.onError)));
    actions->addWidget(cancel);
    actions->addWidget(clear);
    column->addLayout(actions);
    dialog->setMinimumWidth(420);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Connected with the page as context, since the lambda uses its members. The dialog is closed
    // first; the clearing then runs on its own, and the list changes when the log provider does.
    connect(clear, &QPushButton::clicked, this, [this, dialog] {
        dialog->accept();
        auto clearing = sayWhenFailed(QPointer<QWidget>(this), QStringLiteral("History not cleared: "),
                                      container_.notifier(activityLogProvider).clearAll());
        (void)clearing;  // says its own failure
    });
    dialog->show();
}

}  // namespace fenwa
