/*
 * Sums up finished runs as cards: a header with one large figure, a row of stage tiles joined by
 * arrows and, for a batch, the output folder. The free functions reduce a BatchState to counts,
 * times, texts and StageSummary values without touching widgets. ResultCardFrame turns such a
 * Content into widgets, and its two subclasses supply the Content through content(). New data or a
 * new theme leads to rebuild(), which replaces the whole body, so pointers to tiles or the folder
 * row do not outlive it.
 */
#include "automation/ui/result_cards.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "cloud/accounts/cloud_providers.h"
#include "core/units.h"
#include "model/pipeline_kinds.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/animations.h"
#include "widgets/file_manager.h"
#include "widgets/formatters.h"
#include "widgets/screen_parts.h"

namespace fenwa {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Cuts towards zero and does not round: 1999 µs becomes 1 ms.
qint64 wholeMs(microseconds d) { return duration_cast<milliseconds>(d).count(); }

// One line of text cut with an ellipsis at the width it gets; the whole text stays its name.
class ElidedLabel : public QLabel {
public:
    // Starts with the full text; the first resize event cuts it to the width it really gets.
    ElidedLabel(QString text, QWidget* parent, Qt::TextElideMode mode = Qt::ElideRight)
        : QLabel(parent), full_(std::move(text)), mode_(mode) {
        setAccessibleName(full_);
        setToolTip(full_);
        setMinimumWidth(24);
        // Ignored lets the layout shrink the label to its 24 px minimum. With a preferred width a
        // long path would push the whole card wider.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(full_);
    }
    // Measures the full text, since QLabel's own hint would follow the cut text that is currently
    // set.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()}; }

protected:
    // Always cuts from full_ and not from the text shown, so the label gets its words back when it
    // grows again.
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        setText(fontMetrics().elidedText(full_, mode_, width()));
    }

private:
    QString full_;
    Qt::TextElideMode mode_;
};

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

}  // namespace

// Items in any other status count only towards total, so done, errors and skipped can add up to
// less than total.
BatchCounts batchCounts(const BatchState& s) {
    BatchCounts c;
    c.total = int(s.items.size());
    for (const BatchItem& i : s.items) {
        if (i.status == BatchItemStatus::done) ++c.done;
        else if (i.status == BatchItemStatus::error) ++c.errors;
        else if (i.status == BatchItemStatus::skipped) ++c.skipped;
    }
    return c;
}

// Adds the time of each stage result an item holds, whatever the item's status, so a file that
// failed at a later stage still counts for its earlier ones. This is the sum over files, not the
// time that passed. Each duration is cut to whole milliseconds first: two of 1.9 ms add up to 2.
qint64 batchTotalMs(const BatchState& s) {
    qint64 ms = 0;
    for (const BatchItem& i : s.items) {
        if (i.conversionResult) ms += wholeMs(i.conversionResult->duration);
        if (i.compressionResult) ms += wholeMs(i.compressionResult->elapsed);
        if (i.uploadResult) ms += wholeMs(i.uploadResult->duration);
    }
    return ms;
}

// Builds the tiles in the order the stages are shown: convert, compress, decompress, cloud. The
// configuration decides which stages appear, while files, bytes and times come from the results
// that items really hold, so items without a result add nothing.
QList<StageSummary> batchStageSummaries(const BatchState& s, const AppColors& tokens) {
    QList<StageSummary> out;
    const PipelineConfig& config = s.config;
    const BatchPipelineMode mode = config.mode;
    // A zero time becomes no duration, and the tile then leaves out its time label.
    auto someDuration = [](microseconds d) { return d.count() == 0 ? std::nullopt : std::optional(d); };

    if (config.needsConversion()) {
        qint64 rows = 0;
        int files = 0;
        microseconds time{0};
        for (const BatchItem& i : s.items)
            if (i.conversionResult) {
                rows += i.conversionResult->rows;
                time += i.conversionResult->duration;
                ++files;
            }
        out << StageSummary{.label = QStringLiteral("CONVERT"),
                            .headline = formatRowCount(rows),
                            .detail = sourceFormatOf(config.conversionOp).toUpper() + QStringLiteral(" → ") +
                                      targetFormatOf(config.conversionOp).toUpper() + QStringLiteral(" · ") +
                                      QString::number(files) + QStringLiteral(" files"),
                            .duration = someDuration(time),
                            .color = tokens.convert};
    }
    // The size test also protects the division below: without input bytes there is no percentage
    // to show.
    if (modeCompresses(mode) && s.totalInputBytes > 0) {
        microseconds time{0};
        for (const BatchItem& i : s.items)
            if (i.compressionResult) time += i.compressionResult->elapsed;
        // With 1000 bytes in and 750 saved this gives 75, so the tile reads 1000 → 250 bytes, each
        // through formatBytes, and "75% smaller".
        const double saved = double(s.totalSavedBytes) / double(s.totalInputBytes) * 100.0;
        out << StageSummary{.label = QStringLiteral("COMPRESS"),
                            .headline = formatBytes(s.totalInputBytes) + QStringLiteral(" → ") +
                                        formatBytes(s.totalInputBytes - s.totalSavedBytes),
                            .detail = oneDecimal(s.combinedRatio()) + QStringLiteral("× · ") +
                                      QString::number(qRound64(saved)) + QStringLiteral("% smaller"),
                            .duration = someDuration(time),
                            .color = tokens.accent};
    }
    if (modeDecompresses(mode)) {
        int files = 0;
        microseconds time{0};
        for (const BatchItem& i : s.items)
            if (i.compressionResult) {
                time += i.compressionResult->elapsed;
                ++files;
            }
        out << StageSummary{.label = QStringLiteral("DECOMPRESS"),
                            .headline = QString::number(files) + QStringLiteral(" files"),
                            .detail = QStringLiteral("restored"),
                            .duration = someDuration(time),
                            .color = tokens.convert};
    }
    if (modeUploads(mode)) {
        qint64 bytes = 0, ms = 0;
        int uploads = 0;
        microseconds time{0};
        for (const BatchItem& i : s.items)
            if (i.uploadResult) {
                bytes += i.uploadResult->bytes;
                ms += wholeMs(i.uploadResult->duration);
                time += i.uploadResult->duration;
                ++uploads;
            }
        // The speed rests on the summed time of all uploads, each cut to whole milliseconds, so
        // uploads that overlapped do not raise it.
        const double speed = throughputMbps(bytes, double(ms) / 1000.0);
        const QString provider = config.cloudProviderType ? label(*config.cloudProviderType) : QString();
        QString detail = provider;
        // Without an upload or a measurable speed the detail is just the provider. If that is
        // unset too, the detail stays empty and the tile drops the row; the word "cloud" fills in
        // only beside a speed.
        if (uploads > 0 && speed > 0)
            detail = QString::number(speed, 'f', 0) + QStringLiteral(" MB/s · ") +
                     (provider.isEmpty() ? QStringLiteral("cloud") : provider);
        // No uploaded bytes shows a dash. The duration depends on the number of uploads and not on
        // the time, so a zero time is still passed on once one upload exists.
        out << StageSummary{.label = QStringLiteral("CLOUD"),
                            .headline = bytes < 1 ? QStringLiteral("—") : QStringLiteral("↑ ") + formatBytes(bytes),
                            .detail = detail,
                            .duration = uploads > 0 ? std::optional(time) : std::nullopt,
                            .color = tokens.info};
    }
    // Reached when no stage qualified, for example a compress-only mode with no input bytes. The
    // card thus has at least one tile.
    if (out.isEmpty())
        out << StageSummary{.label = batchModeLabel(mode).toUpper(),
                            .headline = QString::number(batchCounts(s).done) + QStringLiteral(" files"),
                            .color = tokens.accent};
    return out;
}

// Of 5 items with 3 done, 1 failed and 1 skipped the header reads "3/5 files done · 1 errors · 1
// skipped" and the trailing text "1 failed · 1 skipped". With no failed or skipped item the
// trailing text is empty and the card adds no label for it.
BatchResultTexts batchResultTexts(const BatchState& s) {
    const BatchCounts c = batchCounts(s);
    BatchResultTexts t;
    t.header = QStringLiteral("%1/%2 files done").arg(c.done).arg(c.total);
    if (c.errors >= 1) t.header += QStringLiteral(" · %1 errors").arg(c.errors);
    if (c.skipped >= 1) t.header += QStringLiteral(" · %1 skipped").arg(c.skipped);
    // The ratio is the large figure only if the batch got smaller as a whole. At a ratio of 1 or
    // below, or in a mode that does not compress, the number of finished files takes its place.
    if (modeCompresses(s.config.mode) && s.totalInputBytes > 0 && s.combinedRatio() > 1) {
        t.figure = oneDecimal(s.combinedRatio());
        t.suffix = QStringLiteral("× combined");
    } else {
        t.figure = QString::number(c.done);
        // The leading space is needed because figure and suffix are joined with nothing between
        // them, whereas "×" should touch its number.
        t.suffix = QStringLiteral(" files done");
    }
    QStringList trailing;
    if (c.errors > 0) trailing << QStringLiteral("%1 failed").arg(c.errors);
    if (c.skipped > 0) trailing << QStringLiteral("%1 skipped").arg(c.skipped);
    t.trailing = trailing.join(QStringLiteral(" · "));
    return t;
}

// ---- tile ----

StageSummaryTile::StageSummaryTile(StageSummary summary, QWidget* parent) : QWidget(parent), summary_(std::move(summary)) {
    // Text colours are fixed here and the tile does not listen for theme changes. The card makes
    // new tiles instead.
    setObjectName(QStringLiteral("stageSummaryTile"));
    const AppTheme& t = currentTheme();
    const QColor c = summary_.color;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);

    // Built inside the tile: a widget styled and then moved into it is styled again.
    auto* dot = new QLabel(this);
    dot->setFixedSize(7, 7);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(cssColor(c)));
    auto* label = new QLabel(summary_.label, this);
    styleText(label, displayFontFamily(), 11, 700, c, 0.6);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(dot, 0, Qt::AlignVCenter);
    top->addWidget(label);
    if (summary_.duration) {
        auto* time = new QLabel(QStringLiteral("· ") + formatDurationMs(wholeMs(*summary_.duration)), this);
        styleText(time, t.text.labelSmall, t.mutedText());
        top->addWidget(time);
    }
    top->addStretch();
    column->addLayout(top);

    auto* headline = new ElidedLabel(summary_.headline, this);
    styleText(headline, monospaceFontFamily(), 17, 800, t.scheme.onSurface);
    column->addWidget(headline);

    // The copy button sits in the detail row, so a summary with copyText but no detail gets no
    // button.
    if (!summary_.detail.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* detail = new ElidedLabel(summary_.detail, this);
        styleText(detail, monospaceFontFamily(), 11, 400, t.mutedText());
        row->addWidget(detail, 1);
        if (summary_.copyText) {
            copy_ = new QToolButton(this);
            copy_->setIcon(makeIcon(icons::regular(0xF0C5), 11, t.mutedText()));
            copy_->setAutoRaise(true);
            copy_->setCursor(Qt::PointingHandCursor);
            copy_->setToolTip(QStringLiteral("Copy"));
            copy_->setAccessibleName(QStringLiteral("Copy"));
            copy_->setProperty("kind", QStringLiteral("inline"));
            // The text is captured by value, so the click does not reach back into the summary.
            connect(copy_, &QToolButton::clicked, this, [text = *summary_.copyText] { QApplication::clipboard()->setText(text); });
            row->addWidget(copy_);
        }
        column->addLayout(row);
    }
    // Keeps the content at the top when a neighbour makes the row of tiles higher.
    column->addStretch();
    // With the width hint ignored and equal stretch in the card's row, tiles share the width
    // evenly whatever their text, down to 96 px each.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(96);
}

// The fill is a faint tint of the stage colour, a little stronger on a dark theme. The 0.5 inset
// keeps the 1 px outline inside the widget.
void StageSummaryTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(summary_.color, 0.35), 1));
    p.setBrush(withAlpha(summary_.color, currentTheme().dark ? 0.10 : 0.06));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// ---- open folder row ----

OpenFolderRow::OpenFolderRow(QString path, QWidget* parent) : QWidget(parent), path_(std::move(path)) {
    setObjectName(QStringLiteral("openFolderRow"));
    // The default action. It is a replaceable member, and the button looks it up at click time, so
    // a function assigned after construction is used and an empty one makes the click do nothing.
    open = [](const QString& folder) { openFolderInExplorer(folder); };
    const AppTheme& t = currentTheme();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(icons::solid(0xF07C), t.mutedText(), 13));
    // Cutting in the middle keeps both ends of the path readable, the root and the last folder.
    auto* text = new ElidedLabel(path_, this, Qt::ElideMiddle);
    styleText(text, monospaceFontFamily(), 12, 400, t.mutedText());
    row->addWidget(text, 1);
    auto* button = textButton(QStringLiteral("Open folder"), [this] {
        if (open) open(path_);
    });
    // Takes its parent before icon and style sheet are set, so the sheet is applied once, in its
    // final place.
    button->setParent(this);
    button->setIcon(makeIcon(icons::solid(0xF35D), 11, t.colors.accent));
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 2px 6px; color: %1; %2 }"
                                         "QPushButton:focus { border: 1px solid %1; border-radius: 6px; }")
                              .arg(cssColor(t.colors.accent), fontCss(textFontFamily(), 12, 600)));
    row->addWidget(button);
}

// ---- card frame ----

ResultCardFrame::ResultCardFrame(QWidget* parent) : TapControl(parent) {
    // The body is not built here: content() is virtual and a call from this constructor would not
    // reach the subclass. Each subclass calls rebuild() itself once its data member is set.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(18, 16, 18, 14);
    painter = [this](QPainter& p, const QRectF& r) {
        const AppTheme& t = currentTheme();
        const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 14, 14);
        p.fillPath(shape, t.scheme.surface);
        p.save();
        // The clip gives the 3 px strip the card's rounded top corners. It has to be undone before
        // the outline is drawn, or the outer half of that stroke would be cut away.
        p.setClipPath(shape);
        p.fillRect(QRectF(box.left(), box.top(), box.width(), 3), t.colors.success);
        p.restore();
        p.setPen(QPen(withAlpha(t.colors.success, 0.55), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    };
    // Belongs to the card and not to the body, so a rebuild does not create a second entrance.
    entrance_ = new EntranceAnimation(this);
    // The body's style sheets and icons hold fixed colours, so a new theme needs a new body. The
    // frame itself reads its colours on each paint.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &ResultCardFrame::rebuild);
}

bool ResultCardFrame::entranceFinished() const { return entrance_->finished(); }

QStringList ResultCardFrame::headerTexts() const { return headerTexts_; }

// Searches the current body only. A replaced body can still be a child of the card until the event
// loop deletes it, and its tiles must not be listed.
QList<StageSummaryTile*> ResultCardFrame::tiles() const {
    return body_ ? body_->findChildren<StageSummaryTile*>() : QList<StageSummaryTile*>();
}

void ResultCardFrame::rebuild() { setContent(content()); }

// Throws away the old body and builds a new one from c. body_, column_ and headerTexts_ are the
// only things carried between builds.
void ResultCardFrame::setContent(Content c) {
    const AppTheme& t = currentTheme();
    const QColor success = t.colors.success;
    if (body_) {
        // Hiding it first takes the old body out of the layout's space at once, as it stays in
        // column_ until it is deleted.
        body_->hide();
        body_->deleteLater();  // a press inside it may still be on the stack
    }
    // Built hidden inside the card, each part inside its own parent: nothing is styled twice.
    body_ = new QWidget(this);
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* badge = new QWidget(body_);
    badge->setObjectName(QStringLiteral("doneBadge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    // The rule names the badge by id, so its background does not spread to the icon and label
    // inside.
    badge->setStyleSheet(QStringLiteral("QWidget#doneBadge { background: %1; border-radius: 9px; }")
                             .arg(cssColor(withAlpha(success, t.dark ? 0.18 : 0.12))));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 3, 10, 3);
    badgeRow->setSpacing(5);
    badgeRow->addWidget(iconLabel(icons::solid(0xF058), success, 11));
    auto* done = new QLabel(QStringLiteral("Done"), badge);
    styleText(done, displayFontFamily(), 11, 700, success, 0.4);
    badgeRow->addWidget(done);
    header->addWidget(badge, 0, Qt::AlignVCenter);

    auto* text = new ElidedLabel(c.header, body_);
    styleText(text, textFontFamily(), 13, 600, t.mutedText());
    header->addWidget(text, 1, Qt::AlignVCenter);

    // The figure and its suffix share one baseline.
    auto* figure = new QLabel(body_);
    figure->setTextFormat(Qt::RichText);
    // Each arg call fills the lowest markers still open, so the calls must stay in marker order;
    // the one with two strings fills %3 and %4. Figure and suffix are escaped because the label
    // reads rich text and would take "<" or "&" as markup.
    figure->setText(QStringLiteral("<span style=\"font-family:'%1'; font-size:%2px; font-weight:800;\">%3</span>"
                                   "<span style=\"font-family:'%4'; font-size:%5px; font-weight:600;\">%6</span>")
                        .arg(monospaceFontFamily())
                        .arg(c.figureSize)
                        .arg(c.figure.toHtmlEscaped(), displayFontFamily())
                        .arg(std::max(12, c.figureSize / 2))
                        .arg(c.suffix.toHtmlEscaped()));
    figure->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(success)));
    // Gives the plain text as the name, since the label's own text is markup.
    figure->setAccessibleName(c.figure + c.suffix);
    header->addWidget(figure, 0, Qt::AlignVCenter);

    header->addWidget(iconLabel(icons::solid(0xF2F2), t.mutedText(), 11), 0, Qt::AlignVCenter);
    const QString time = formatDurationMs(c.totalMs);
    auto* timeText = new QLabel(time, body_);
    styleText(timeText, t.text.labelSmall, t.mutedText());
    header->addWidget(timeText, 0, Qt::AlignVCenter);
    // Records the strings in the order shown, starting afresh on each build. The trailing text
    // joins as a fifth entry only when it has a label.
    headerTexts_ = {c.header, c.figure, c.suffix, time};
    if (!c.trailing.isEmpty()) {
        auto* trailing = new QLabel(c.trailing, body_);
        styleText(trailing, textFontFamily(), 12, 600, t.scheme.error);
        header->addWidget(trailing, 0, Qt::AlignVCenter);
        headerTexts_ << c.trailing;
    }
    if (c.chevron) header->addWidget(iconLabel(icons::solid(0xF078), t.mutedText(), 11), 0, Qt::AlignVCenter);
    v->addLayout(header);

    auto* stages = new QHBoxLayout;
    stages->setSpacing(8);
    for (int i = 0; i < c.stages.size(); ++i) {
        // An arrow goes before each tile but the first, so three stages get two arrows. Arrows
        // have no stretch and leave the free width to the tiles.
        if (i > 0) stages->addWidget(iconLabel(icons::solid(0xF061), withAlpha(t.mutedText(), 0.7), 11), 0, Qt::AlignVCenter);
        stages->addWidget(new StageSummaryTile(c.stages[i], body_), 1);
    }
    v->addLayout(stages);
    if (c.folder) v->addWidget(new OpenFolderRow(*c.folder, body_));

    column_->addWidget(body_);
    // A child added to a card that is already on screen stays hidden until it is shown explicitly.
    body_->show();
}

// ---- cards ----

PipelineSummaryCard::PipelineSummaryCard(Input input, std::function<void()> onDismiss, QWidget* parent)
    : ResultCardFrame(parent), input_(std::move(input)) {
    // input_ is already moved in by the initialiser list, which the accessible name and the
    // rebuild() at the end depend on.
    setObjectName(QStringLiteral("pipelineSummaryCard"));
    setMaximumWidth(720);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(input_.flow);
    setAccessibleDescription(QStringLiteral("Dismiss"));
    onTap = std::move(onDismiss);
    rebuild();
}

// An equal input returns early, as a rebuild would replace each widget in the body along with any
// focus or hover on it. The accessible name belongs to the card and has to be renewed apart from
// the body.
void PipelineSummaryCard::setInput(Input input) {
    if (input == input_) return;
    input_ = std::move(input);
    setAccessibleName(input_.flow);
    rebuild();
}

// Leaves trailing text and folder at their defaults, so this card shows neither. A ratio of 4
// reads "4.0× smaller".
ResultCardFrame::Content PipelineSummaryCard::content() const {
    return {.header = input_.flow,
            .figure = oneDecimal(input_.ratio),
            .suffix = QStringLiteral("× smaller"),
            .figureSize = 30,
            .totalMs = input_.totalMs,
            .chevron = true,
            .stages = input_.stages};
}

BatchResultCard::BatchResultCard(BatchState state, QWidget* parent) : ResultCardFrame(parent), state_(std::move(state)) {
    setObjectName(QStringLiteral("batchResultCard"));
    rebuild();
}

// Works like PipelineSummaryCard::setInput: an equal state keeps the body, a different one
// rebuilds it.
void BatchResultCard::setState(BatchState state) {
    if (state == state_) return;
    state_ = std::move(state);
    rebuild();
}

// Looks through the whole card, where a replaced body may still wait for deletion. That body was
// hidden, so its row fails the visibility test. The test is relative to the card, so the current
// row is found even before the card is on screen. Returns null when the content has no folder.
OpenFolderRow* BatchResultCard::folderRow() const {
    for (OpenFolderRow* row : findChildren<OpenFolderRow*>())
        if (row->isVisibleTo(this)) return row;
    return nullptr;
}

// Derives everything anew from state_ on each build, with the stage colours of the current theme.
ResultCardFrame::Content BatchResultCard::content() const {
    const BatchResultTexts texts = batchResultTexts(state_);
    Content c{.header = texts.header,
              .figure = texts.figure,
              .suffix = texts.suffix,
              .figureSize = 26,
              .totalMs = batchTotalMs(state_),
              .trailing = texts.trailing,
              .stages = batchStageSummaries(state_, appColors())};
    // A cloud-only batch gets no folder row even if an output folder is set.
    if (state_.outputDir && state_.config.mode != BatchPipelineMode::cloudOnly) c.folder = state_.outputDir;
    return c;
}

}  // namespace fenwa
