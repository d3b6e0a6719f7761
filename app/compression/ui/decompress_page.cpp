/*
 * Runs the Decompress section: files picked or dropped go through addFiles() into the page's own
 * queue, and each queue state comes back through showState(), which chooses the view, sizes the
 * list and remakes the counts. The list reads the same queue through a model, whose rows a
 * delegate paints from a handful of item roles. The folder buttons of restored rows are real
 * widgets laid over the list, so they are made again when the rows change and moved when the list
 * scrolls or resizes. restyle() applies the theme's colours and ends by running both update paths,
 * which also gives the page its first content.
 */
#include "compression/ui/decompress_page.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/errors.h"
#include "core/later_turn.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/file_drop_zone.h"
#include "widgets/file_manager.h"
#include "widgets/floating_message.h"
#include "widgets/formatters.h"
#include "widgets/screen_parts.h"

namespace fenwa {

namespace {

// The contract between itemData(), which answers these roles, and the delegate, which asks for
// them. They start above Qt::UserRole so that they cannot collide with Qt's own roles.
enum Role { statusRole = Qt::UserRole + 1, sizeRole, detailRole, progressRole };

// Used for the row's size hint and for the height of the list's box in showState(); both must
// agree or the box would cut a row or show a gap.
constexpr int kRowHeight = 64;

// The model's data function. A role not named here gives an empty QVariant, which Qt takes as "no
// value, use the default".
QVariant itemData(const DecompressQueueItem& item, int role) {
    switch (role) {
    case Qt::DisplayRole: return QFileInfo(item.path).fileName();
    case Qt::AccessibleTextRole: return queueRowText(item);
    case Qt::ToolTipRole: return item.path;
    case statusRole: return int(item.status);
    case sizeRole: return formatBytes(item.sizeBytes);
    // Empty for pending and running rows, and for a done row without a result. The delegate relies
    // on this: an empty detail takes no width from the file name.
    case detailRole:
        if (item.status == JobStatus::done && item.result)
            return QStringLiteral("→ ") + formatBytes(item.result->decompressedBytes);
        if (item.status == JobStatus::error) return item.error.value_or(QStringLiteral("Failed"));
        return {};
    case progressRole: return item.progress;
    default: return {};
    }
}

// A small bold count in a box tinted with its colour.
QLabel* countChip(const QString& text, const QColor& color) {
    // The colours are written into the style sheet once, so a chip does not follow a change of
    // theme; showState() makes new ones instead.
    const AppTheme& t = currentTheme();
    auto* chip = new QLabel(text);
    TextStyle style = t.text.labelSmall;
    style.weight = 700;
    chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 4px; "
                                       "padding: 2px 7px; %3 color: %4; }")
                            .arg(cssColor(withAlpha(color, 0.12)), cssColor(withAlpha(color, 0.30)),
                                 fontCss(textFontFamily(), style.size, style.weight), cssColor(color)));
    // Fixed in both directions, so the tinted box hugs its text rather than stretching with the
    // control row.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

}  // namespace

QString queueDoneText(int n) { return QString::number(n) + QStringLiteral(" done"); }
// Adds the plural only above one: 1 gives "1 error", 3 gives "3 errors". showState() does not ask
// for a count of zero.
QString queueErrorText(int n) { return QString::number(n) + QStringLiteral(" error") + (n > 1 ? "s" : ""); }
QString queuePendingText(int n) { return QString::number(n) + QStringLiteral(" pending"); }
QString queueWaitingText(const QString& label) { return QStringLiteral("· starts when ") + label + QStringLiteral(" ends"); }
QString decompressOutputHint() { return QStringLiteral(".zl / .czl only · restored beside each file"); }

// Built from the same fields the delegate paints, as painted text alone says nothing to a screen
// reader. A done item without a result ends at "done", and an error without a message reads
// "Failed", as in the painted row.
QString queueRowText(const DecompressQueueItem& item) {
    QString text = QFileInfo(item.path).fileName() + QStringLiteral(", ") + formatBytes(item.sizeBytes) + QStringLiteral(", ");
    switch (item.status) {
    case JobStatus::pending: return text + QStringLiteral("pending");
    case JobStatus::running: return text + QStringLiteral("restoring");
    case JobStatus::done:
        return text + QStringLiteral("done") +
               (item.result ? QStringLiteral(" → ") + formatBytes(item.result->decompressedBytes) : QString());
    case JobStatus::error: return text + item.error.value_or(QStringLiteral("Failed"));
    }
    // Reached only by a status outside the four cases; the text then ends after the size.
    return text;
}

// ---- delegate

QSize DecompressQueueDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The same height for every row, which is what lets the list be set to uniform item sizes.
    return {option.rect.width(), kRowHeight};
}

// Paints from the index's roles and the clock alone and keeps nothing between calls, so one
// delegate serves all rows. The running mark and the moving bar advance only because spin_ keeps
// repainting the viewport.
void DecompressQueueDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const AppTheme& t = currentTheme();
    const auto status = JobStatus(index.data(statusRole).toInt());
    // As a QRectF, its right() and bottom() are the true edges, not the last pixel inside as with
    // QRect. The half-pixel offsets below count on that.
    const QRectF r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) p->fillRect(r, withAlpha(t.scheme.primary, 0.08));
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(withAlpha(t.scheme.primary, 0.6), 1.5));
        p->setBrush(Qt::NoBrush);
        // Drawn 2 px inside the row so that the rounded outline is not clipped by the neighbouring
        // rows.
        p->drawRoundedRect(r.adjusted(2, 2, -2, -2), 6, 6);
    }
    // Divider under every row but the last.
    if (index.row() + 1 < index.model()->rowCount()) {
        p->setPen(QPen(t.colors.divider, 1));
        // Half a pixel above the edge, so that the 1 px pen covers exactly the row's last pixel
        // line: in a row from 0 to 64 it is centred on 63.5 and fills 63 to 64.
        p->drawLine(QPointF(r.left() + 12, r.bottom() - 0.5), QPointF(r.right() - 12, r.bottom() - 0.5));
    }

    // Status mark.
    const QRectF mark(r.left() + 14, r.center().y() - 9, 18, 18);
    switch (status) {
    case JobStatus::pending:
        p->setOpacity(0.5);
        p->drawPixmap(mark.toRect(), iconPixmap(icons::regular(0xF017), 18, t.mutedText(), p->device()->devicePixelRatioF()));
        // Put back at once, or the name and size painted below would be half faded as well.
        p->setOpacity(1);
        break;
    case JobStatus::running: {
        const QRectF ring(mark.center().x() - 6.5, mark.center().y() - 6.5, 13, 13);
        p->setPen(QPen(withAlpha(t.scheme.primary, 0.2), 2));
        p->drawEllipse(ring);
        p->setPen(QPen(t.scheme.primary, 2, Qt::SolidLine, Qt::RoundCap));
        // The angle comes from the clock, one turn a second: 250 ms into a second gives 90
        // degrees. At a repaint every 50 ms the arc moves 18 degrees a step.
        const int start = int((QDateTime::currentMSecsSinceEpoch() % 1000) * 360 / 1000);
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock; the minus
        // sign makes the ring turn clockwise.
        p->drawArc(ring, -start * 16, 100 * 16);
        break;
    }
    case JobStatus::done:
        p->drawPixmap(mark.toRect(), iconPixmap(icons::solid(0xF058), 18, t.colors.success, p->device()->devicePixelRatioF()));
        break;
    case JobStatus::error:
        p->drawPixmap(mark.toRect(), iconPixmap(icons::solid(0xF057), 18, t.scheme.error, p->device()->devicePixelRatioF()));
        break;
    }

    // Name over size; the detail at the right (leaving room for the reveal button of a done row).
    const double left = mark.right() + 12;
    // The wider 52 px must hold the folder button that positionRevealButtons() sets 12 px from the
    // row's right end. Change the two together.
    const double right = r.right() - (status == JobStatus::done ? 52 : 14);
    const QString detail = index.data(detailRole).toString();
    QFont detailFont = t.text.bodySmall.font();
    if (status == JobStatus::done) detailFont.setWeight(QFont::Bold);
    const QFontMetricsF dm(detailFont);
    const double nameWidth = right - left;
    double detailWidth = 0;
    // The detail takes its natural width up to a share of the line, larger for an error since its
    // message says more than a size. In a 600 px error row the text runs from 44 to 586, so the
    // message gets at most 0.6 × 542 = 325 px and the name ends 12 px before it, near 249.
    if (!detail.isEmpty()) detailWidth = std::min(dm.horizontalAdvance(detail), nameWidth * (status == JobStatus::error ? 0.6 : 0.4));
    const double textRight = right - (detailWidth > 0 ? detailWidth + 12 : 0);

    const QFont nameFont = t.text.bodyMedium.font();
    const QFontMetricsF nm(nameFont);
    p->setFont(nameFont);
    p->setPen(t.scheme.onSurface);
    // The name ends 1 px above the row's centre and the size starts 1 px below it, so the pair
    // stays centred whatever the height of the fonts.
    const QRectF nameRect(left, r.center().y() - nm.height() - 1, textRight - left, nm.height());
    // Cut in the middle, so that the start of a long name and its extension both stay readable.
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                nm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, nameRect.width()));
    const QFont sizeFont = t.text.labelSmall.font();
    p->setFont(sizeFont);
    p->setPen(t.mutedText());
    p->drawText(QRectF(left, r.center().y() + 1, textRight - left, QFontMetricsF(sizeFont).height()),
                Qt::AlignLeft | Qt::AlignVCenter, index.data(sizeRole).toString());
    // Only done and error rows have a detail, so two colours cover every case that gets here.
    if (detailWidth > 0) {
        p->setFont(detailFont);
        p->setPen(status == JobStatus::done ? t.colors.success : t.scheme.error);
        p->drawText(QRectF(right - detailWidth, r.top(), detailWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                    dm.elidedText(detail, Qt::ElideRight, detailWidth));
    }

    // A thin bar under a running row: its progress, or a moving segment before the first report.
    if (status == JobStatus::running) {
        // Ends 14 px from the row's right side and 4 px above its bottom, clear of the divider.
        const QRectF track(left, r.bottom() - 7, r.right() - 14 - left, 3);
        p->setPen(Qt::NoPen);
        p->setBrush(withAlpha(t.scheme.primary, 0.15));
        p->drawRoundedRect(track, 1.5, 1.5);
        p->setBrush(t.scheme.primary);
        const double progress = index.data(progressRole).toDouble();
        if (progress > 0) {
            // Capped at the full track, so a progress above 1 cannot draw past its end.
            p->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * std::min(1.0, progress), 3), 1.5, 1.5);
        } else {
            // A segment 30% as long as the track crosses it every 1.4 seconds, starting fully
            // outside on the left and leaving on the right. On a 100 px track x is 130 × phase −
            // 30: at phase 0.1 it is −17 and only 0 to 13 is drawn, at 0.5 the whole segment shows
            // from 35 to 65. The max and min below do that clipping.
            const double phase = double(QDateTime::currentMSecsSinceEpoch() % 1400) / 1400.0;
            const double w = track.width() * 0.3;
            const double x = track.left() + (track.width() + w) * phase - w;
            p->drawRoundedRect(QRectF(std::max(x, track.left()), track.top(),
                                      std::min(x + w, track.right()) - std::max(x, track.left()), 3),
                               1.5, 1.5);
        }
    }
    // Undoes the pen, brush, font and render hint, as the view paints the next row with the same
    // painter.
    p->restore();
}

// ---- page

DecompressPage::DecompressPage(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), queue_(new DecompressQueue(container, {}, this)) {
    // Builds both views, then connects the model and the queue, and calls restyle() last, since
    // that touches nearly every widget made here.
    setObjectName(QStringLiteral("decompressPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(18);
    icon_ = new QLabel;
    title_ = new QLabel(QStringLiteral("Decompress"));
    outer->addWidget(rowOf({icon_, title_}));

    // The order of the two addWidget() calls matters: showState() switches by index, 0 for the
    // idle view and 1 for the queue.
    views_ = new QStackedWidget;
    // Idle view: the drop zone and its hint.
    auto* idle = new QWidget;
    auto* idleColumn = new QVBoxLayout(idle);
    idleColumn->setContentsMargins(0, 0, 0, 0);
    idleColumn->setSpacing(10);
    FileDropZoneOptions options;
    options.onFiles = [this](const QStringList& paths) { addFiles(paths); };
    options.allowMultiple = true;
    options.title = QStringLiteral("Drop .zl files here");
    options.subtitle = QStringLiteral("or click to browse — multiple files supported");
    options.allowedExtensions = QStringList{"zl", "czl"};
    options.icon = icons::solid(0xF56D);  // file arrow down
    auto* zone = new FileDropZone(container, std::move(options));
    zone->setFixedHeight(240);
    idleColumn->addWidget(zone);
    hintIcon_ = new QLabel;
    hint_ = new QLabel(decompressOutputHint());
    // Ignored lets the label shrink below its text, so this line never sets the page's minimum
    // width.
    hint_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* hintRow = new QWidget;
    auto* hintLayout = new QHBoxLayout(hintRow);
    hintLayout->setContentsMargins(2, 0, 0, 0);
    hintLayout->setSpacing(6);
    hintLayout->addWidget(hintIcon_);
    hintLayout->addWidget(hint_, 1);
    idleColumn->addWidget(hintRow);
    idleColumn->addStretch();
    views_->addWidget(idle);

    // Queue view: the list in its bordered box, then the control row.
    auto* queueView = new QWidget;
    auto* queueColumn = new QVBoxLayout(queueView);
    queueColumn->setContentsMargins(0, 0, 0, 0);
    queueColumn->setSpacing(12);
    listBox_ = new QWidget;
    // The name is the selector of the style sheet in restyle(), which keeps the border on this box
    // and off the widgets inside it.
    listBox_->setObjectName(QStringLiteral("queueBox"));
    listBox_->setAttribute(Qt::WA_StyledBackground);
    auto* boxLayout = new QVBoxLayout(listBox_);
    // Room for the box's 1 px border, which the list would otherwise cover. The "+ 2" in
    // showState() is the top and bottom of it.
    boxLayout->setContentsMargins(1, 1, 1, 1);
    list_ = new QListView;
    list_->setAccessibleName(QStringLiteral("Decompression queue"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A view does not take ownership of its delegate, so the list is given as the parent.
    list_->setItemDelegate(new DecompressQueueDelegate(list_));
    // The model works on the page's queue through three functions: the items of a state, the key
    // that identifies an item, and its data by role. As a member it is destroyed before QWidget's
    // destructor deletes the child widgets and the queue.
    model_ = std::make_unique<QueueModel>(
        *queue_, [](const DecompressQueueState& s) { return s.items; }, [](const DecompressQueueItem& i) { return i.key; },
        itemData);
    list_->setModel(model_.get());
    // Return (or a double click) on a restored row shows it in the file manager, as its button does.
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) {
        const DecompressQueueItem& item = model_->rows()[size_t(index.row())];
        // Return on a pending, running or failed row does nothing, as there is no output to show.
        if (item.status == JobStatus::done && item.outputPath) revealFileInExplorer(*item.outputPath);
    });
    boxLayout->addWidget(list_);
    queueColumn->addWidget(listBox_);
    auto* controls = new QWidget;
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(8);
    counts_ = new QHBoxLayout;
    counts_->setSpacing(8);
    counts_->setAlignment(Qt::AlignVCenter);
    controlRow->addLayout(counts_);
    controlRow->addStretch();
    add_ = textButton(QStringLiteral("Add files"), [this] {
        // After the press has been answered: the dialog runs its own loop.
        inLaterTurn(this, [this] { pickInputs(); });
    });
    clear_ = textButton(QStringLiteral("Clear all"), [this] { queue_->clear(); });
    controlRow->addWidget(add_);
    controlRow->addWidget(clear_);
    queueColumn->addWidget(controls);
    queueColumn->addStretch();
    views_->addWidget(queueView);
    outer->addWidget(views_, 1);

    // Runs only while an item is running; showState() starts and stops it.
    spin_.setInterval(50);
    // The viewport is what a list paints on, so that is the widget to update.
    connect(&spin_, &QTimer::timeout, list_->viewport(), qOverload<>(&QWidget::update));
    // Rows that appear, change or go may need other buttons, while a scroll only moves the ones
    // there are, hence the lighter slot for the scroll bar.
    connect(model_.get(), &QAbstractItemModel::rowsInserted, this, &DecompressPage::placeRevealButtons);
    connect(model_.get(), &QAbstractItemModel::dataChanged, this, &DecompressPage::placeRevealButtons);
    connect(model_.get(), &QAbstractItemModel::modelReset, this, &DecompressPage::placeRevealButtons);
    connect(model_.get(), &QAbstractItemModel::rowsRemoved, this, &DecompressPage::placeRevealButtons);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &DecompressPage::positionRevealButtons);
    list_->viewport()->installEventFilter(this);
    watch(this, *queue_, [this](const DecompressQueueState& s) { showState(s); });
    // Besides the colours this places the buttons and shows the queue's present state, so the page
    // is right before the queue changes for the first time.
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &DecompressPage::restyle);
}

void DecompressPage::addFiles(const QStringList& paths) {
    try {
        // Errors thrown while files are added end here as a message over the page; let through,
        // they would leave a drop or click handler and run into Qt's event loop.
        queue_->addFiles(paths);
    } catch (const std::exception& e) {
        showFloatingMessage(this, stripExceptionPrefix(errorText(e)), 4000);
    }
}

void DecompressPage::pickInputs() {
    // Blocks in the dialog's own event loop until it closes. Cancel gives an empty list, and the
    // queue is then left alone.
    const QStringList chosen = QFileDialog::getOpenFileNames(this, QString(), QString(),
                                                             FileDropZone::dialogFilter(QStringList{"zl", "czl"}));
    if (!chosen.isEmpty()) addFiles(chosen);
}

// Runs for every queue state, progress reports included, so it must be cheap and safe to repeat:
// the view is switched and faded only when it really changes.
void DecompressPage::showState(const DecompressQueueState& s) {
    const int wanted = s.items.empty() ? 0 : 1;
    if (views_->currentIndex() != wanted) {
        views_->setCurrentIndex(wanted);
        if (!reducedMotion()) {
            // The widget owns its effect and the effect owns the animation. If the view is
            // switched again during a fade, a new effect replaces the old one, whose animation and
            // connection go with it.
            auto* effect = new QGraphicsOpacityEffect(views_->currentWidget());
            views_->currentWidget()->setGraphicsEffect(effect);
            auto* fade = new QPropertyAnimation(effect, "opacity", effect);
            fade->setDuration(220);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            // An effect left in place would keep rendering the whole view through an offscreen
            // pixmap. Setting null deletes it, and the fade with it.
            connect(fade, &QPropertyAnimation::finished, effect, [w = views_->currentWidget()] { w->setGraphicsEffect(nullptr); });
            fade->start();
        }
    }
    // The box grows with the queue up to six rows and the list scrolls beyond that: 3 items give 3
    // × 64 + 2 = 194 px, 20 items give 386. The lower bound keeps one row's height while the queue
    // is empty and hidden.
    const int shownRows = std::clamp(int(s.items.size()), 1, 6);
    listBox_->setFixedHeight(shownRows * kRowHeight + 2);

    // Made afresh for each state, which is also how the counts get new colours after a change of
    // theme.
    clearLayout(counts_);
    const QueueCounts c = queueCounts(s);
    const AppTheme& t = currentTheme();
    if (c.done > 0) counts_->addWidget(countChip(queueDoneText(c.done), t.colors.success));
    if (c.failed > 0) counts_->addWidget(countChip(queueErrorText(c.failed), t.scheme.error));
    if (c.pending > 0) counts_->addWidget(textLabel(queuePendingText(c.pending), t.text.labelMedium, t.mutedText()));
    // The name of the other operation means something only while an item is there to wait for it.
    if (c.pending > 0 && s.waitingFor)
        counts_->addWidget(textLabel(queueWaitingText(*s.waitingFor), t.text.labelMedium, t.mutedText()));
    // Keeps "Clear all" from reaching the queue while it is at work.
    clear_->setEnabled(!s.running);

    const bool anyRunning = std::any_of(s.items.begin(), s.items.end(),
                                        [](const DecompressQueueItem& i) { return i.status == JobStatus::running; });
    // Starting an active timer begins its interval again, so progress reports coming faster than
    // every 50 ms would hold the ring still.
    if (anyRunning && !spin_.isActive()) spin_.start();
    if (!anyRunning) spin_.stop();
}

// A done row's folder button: a real control over the row. It is a child of the list's box, not
// of the list's viewport, because the accessibility tree shows a list's cells but not widgets in it.
void DecompressPage::placeRevealButtons() {
    const AppTheme& t = currentTheme();
    const int rows = model_->rowCount();
    // Buttons beyond the last row go first, then resize() fills new rows with null, so that
    // reveal_ has exactly one entry per model row before the loop indexes both.
    while (reveal_.size() > size_t(rows)) {
        delete reveal_.back();
        reveal_.pop_back();
    }
    reveal_.resize(size_t(rows), nullptr);
    for (int row = 0; row < rows; ++row) {
        const DecompressQueueItem& item = model_->rows()[size_t(row)];
        QToolButton*& reveal = reveal_[size_t(row)];
        const bool wanted = item.status == JobStatus::done && item.outputPath.has_value();
        // The button's accessible description holds its output path and so tells whose button it
        // is. If the first of two done rows is removed, entry 0 still carries the old path, which
        // no longer matches the item now in row 0, and the button is replaced.
        if (reveal && (!wanted || reveal->accessibleDescription() != *item.outputPath)) {
            delete reveal;
            reveal = nullptr;
        }
        if (!wanted || reveal) continue;
        reveal = new QToolButton(listBox_);
        reveal->setIcon(makeIcon(icons::regular(0xF07C), 16, t.mutedText()));  // folder open
        reveal->setToolTip(QStringLiteral("Show in Finder"));
        reveal->setAccessibleName(QStringLiteral("Show in Finder"));
        reveal->setAccessibleDescription(*item.outputPath);
        reveal->setAutoRaise(true);
        reveal->setCursor(Qt::PointingHandCursor);
        reveal->setFocusPolicy(Qt::StrongFocus);
        // A copy for the click handler: the item is a reference into the model's rows, which may
        // have changed by the time of the click.
        const QString output = *item.outputPath;
        connect(reveal, &QToolButton::clicked, reveal, [output] { revealFileInExplorer(output); });
    }
    positionRevealButtons();
}

// Keeps each folder button at the right end of its row, hidden while its row is scrolled out.
void DecompressPage::positionRevealButtons() {
    // Everything is compared in the coordinates of the list's box, the parent of the buttons; the
    // list reports its cells in those of its viewport.
    const QRect viewport(list_->viewport()->mapTo(listBox_, QPoint(0, 0)), list_->viewport()->size());
    for (size_t row = 0; row < reveal_.size(); ++row) {
        QToolButton* reveal = reveal_[row];
        if (!reveal) continue;
        const QRect cell = list_->visualRect(model_->index(int(row)));
        const QRect inBox(list_->viewport()->mapTo(listBox_, cell.topLeft()), cell.size());
        const QSize size = reveal->sizeHint();
        reveal->setGeometry(inBox.right() - 12 - size.width(), inBox.center().y() - size.height() / 2, size.width(),
                            size.height());
        // Shown only if the whole button lies in the viewport, as the box, unlike the viewport,
        // would not clip it at the list's edge. A 24 px button starts 19 px below the top of its
        // 64 px row, so it hides once 20 px of that row are scrolled away.
        reveal->setVisible(!cell.isEmpty() && viewport.contains(reveal->geometry()));
        // The list is a sibling in the same box, and the button must stay above it to be seen and
        // clicked.
        reveal->raise();
    }
}

bool DecompressPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                                         event->type() == QEvent::LayoutRequest))
        // In the same pass, once the list has laid out its rows: the buttons move before it is painted.
        QTimer::singleShot(0, this, &DecompressPage::positionRevealButtons);
    // The event is only watched, not consumed, so the viewport still handles it.
    return QWidget::eventFilter(watched, event);
}

void DecompressPage::restyle() {
    const AppTheme& t = currentTheme();
    // The pixmap is rendered for the widget's pixel ratio, so that it stays sharp on a dense
    // display.
    icon_->setPixmap(iconPixmap(icons::solid(0xF56D), 22, t.colors.accent, devicePixelRatioF()));
    styleText(title_, t.text.headlineSmall, t.scheme.onSurface);
    hintIcon_->setPixmap(iconPixmap(icons::solid(0xF05A), 12, t.mutedText(), devicePixelRatioF()));
    styleText(hint_, t.text.labelSmall, t.mutedText());
    listBox_->setStyleSheet(QStringLiteral("QWidget#queueBox { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                           "QListView { background: transparent; }")
                                .arg(cssColor(t.scheme.surfaceContainerLowest), cssColor(t.scheme.outlineVariant)));
    for (QToolButton*& reveal : reveal_) {
        delete reveal;  // made again in the new colours
        reveal = nullptr;
    }
    // Must follow the loop above: it fills the emptied entries, and without it the restored rows
    // would have no button until the model changed again.
    placeRevealButtons();
    // Replays the current state only to make the counts in the new colours; the view does not
    // change, so nothing fades.
    showState(queue_->state());
}

}  // namespace fenwa
