/*
 * Builds the about page: fixed cards above and a live benchmark below. The page's constructor lays
 * out only the frame and queues the rest as steps, which the first show event runs one per event
 * loop turn, starting with the panel's subscription to the benchmark state. The panel refills
 * itself from that state, but keeps the chosen file and the view on its own, so a change to those
 * alone needs an explicit redraw. Results and the waiting animation are painted by hand on a
 * shared row grid, so painting, size hints and tooltip hit tests have to use the same row
 * measures.
 */
#include "compression/ui/about_page.h"

#include <QFileInfo>
#include <QFrame>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/later_turn.h"
#include "model/active_operation.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/animations.h"
#include "widgets/box_layout.h"
#include "widgets/file_drop_zone.h"
#include "widgets/floating_message.h"
#include "widgets/screen_parts.h"
#include "widgets/status_ring.h"
#include "widgets/wrapping_label.h"

namespace fenwa {

namespace {

// The two widths are the least the result columns get and the exact columns of the placeholder.
// Rows repeat every kRowHeight + 4 = 30 pixels, a step that painting, heights and the tooltip
// lookup all rely on.
constexpr int kLabelWidth = 118;
constexpr int kValueWidth = 62;
constexpr int kBarHeight = 14;
constexpr int kRowHeight = 26;

QFrame* card(const QColor& fill, const QColor& border) {
    auto* frame = new QFrame;
    // The style rule is tied to this object name because QLabel derives from QFrame: a bare QFrame
    // rule would also put a border around the labels inside the card. The frame has no parent yet,
    // so the caller must place it in a layout.
    frame->setObjectName(QStringLiteral("aboutCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#aboutCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                             .arg(cssColor(fill), cssColor(border)));
    return frame;
}

QLabel* wrapped(const QString& text, const TextStyle& style, const QColor& color) {
    auto* label = new WrappingLabel(text);
    styleText(label, style, color);
    return label;
}

QLabel* mono(const QString& text, double size, int weight, const QColor& color) {
    auto* label = new QLabel(text);
    styleText(label, monospaceFontFamily(), size, weight, color);
    return label;
}

}  // namespace

// ---- bars

BenchmarkBars::BenchmarkBars(std::vector<BenchmarkEntry> rows, BenchView view, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)), view_(view) {
    // Values and fractions run parallel to rows_ and are worked out once. Other results or another
    // view therefore need a new widget, which is what BenchmarkPanel::fill creates.
    values_ = benchmarkValues(rows_, view_);
    fractions_ = benchmarkBarFractions(values_);
    best_ = bestBenchmarkRow(rows_);
    setAccessibleName(QStringLiteral("Benchmark results"));
    // The rows are painted rather than made of child labels, so a screen reader would find no text
    // here without this description.
    QStringList described;
    for (size_t i = 0; i < rows_.size(); ++i) described << rows_[i].name + QLatin1Char(' ') + benchmarkValueText(values_[i], view_);
    setAccessibleDescription(described.join(QStringLiteral("; ")));
    // Each row has its own animation from 0 to 1, which paintEvent multiplies into the bar length.
    // With the staggered start, row 3 begins after 225 ms and is full at 645 ms.
    for (size_t i = 0; i < rows_.size(); ++i) {
        auto anim = std::make_unique<QVariantAnimation>();
        anim->setDuration(420);
        anim->setEasingCurve(easeOutCurve());
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        connect(anim.get(), &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        // The plain pointer stays valid after the unique_ptr is moved into anims_, because the
        // move does not relocate the animation itself.
        QVariantAnimation* a = anim.get();
        if (reducedMotion()) {
            // Jumping to the full duration sets the value to 1.0 without running the animation, so
            // the bars appear at their final length.
            a->setCurrentTime(420);
        } else {
            // Row i starts after i x 75 ms, provided the bars are still there (the timer goes with them).
            QTimer::singleShot(int(i) * 75, this, [a] { a->start(); });
        }
        // Pushed in row order, since paintEvent looks up the animation by row index.
        anims_.push_back(std::move(anim));
    }
    setMinimumHeight(int(rows_.size()) * (kRowHeight + 4));
}

QSize BenchmarkBars::sizeHint() const { return {480, int(rows_.size()) * (kRowHeight + 4)}; }

// Compares names rather than indexes, so rows that share the best row's name are marked as well.
// With no best row, none is marked. The index must be below rows_.size(), as it is not checked.
bool BenchmarkBars::isBest(size_t row) const { return best_ && rows_[row].name == rows_[*best_].name; }

// Used both for measuring and for painting. If the two differed, the bold name of the best row
// could outgrow the width measured for it.
QFont BenchmarkBars::nameFont(size_t row) const {
    QFont font = currentTheme().text.labelMedium.font();
    font.setWeight(isBest(row) ? QFont::Bold : QFont::Medium);
    return font;
}

QFont BenchmarkBars::valueFont(size_t row) const {
    return appFont(monospaceFontFamily(), currentTheme().text.labelMedium.size, isBest(row) ? 700 : 500);
}

double BenchmarkBars::badgeWidth() const {
    QFont badgeFont = currentTheme().text.labelSmall.font();
    badgeFont.setWeight(QFont::Bold);
    // 8 pixels of padding inside the badge and a gap of 4 after it. paintEvent takes the 4 off
    // again to get the badge rectangle itself.
    return QFontMetricsF(badgeFont).horizontalAdvance(QStringLiteral("BEST")) + 8 + 4;
}

// The bar track keeps at least this much; the columns give way to it only then.
constexpr double kLeastTrack = 40;

// Takes the widest name, counting the badge on a best row, then caps it so that the track keeps
// its least width. At a width of 480 with a value column of 62 the cap is 480 - 62 - 28 - 40 =
// 350, so a name that needs 200 gets 200. At 240 the cap would be 110, and the floor of 118 wins.
double BenchmarkBars::labelWidth() const {
    double wanted = kLabelWidth;
    for (size_t i = 0; i < rows_.size(); ++i)
        wanted = std::max(wanted, (isBest(i) ? badgeWidth() : 0) +
                                      std::ceil(QFontMetricsF(nameFont(i)).horizontalAdvance(rows_[i].name)) + 1);
    return std::max<double>(kLabelWidth, std::min(wanted, width() - valueWidth() - 28 - kLeastTrack));
}

// Grows to the widest value text and has no upper cap, so values are not shortened; the label
// column is the one that gives way.
double BenchmarkBars::valueWidth() const {
    double wanted = kValueWidth;
    for (size_t i = 0; i < rows_.size(); ++i)
        wanted = std::max(wanted, std::ceil(QFontMetricsF(valueFont(i)).horizontalAdvance(
                                      benchmarkValueText(values_[i], view_))) + 1);
    return wanted;
}

// On a best row the badge sits inside the label column, so its name has that much less room than
// the others.
double BenchmarkBars::nameRoom(size_t row) const { return labelWidth() - (isBest(row) ? badgeWidth() : 0); }

// Both painting and the tooltip test take the names from here, so a tooltip appears exactly for
// the names that are drawn shortened.
QStringList BenchmarkBars::shownNames() const {
    QStringList names;
    for (size_t i = 0; i < rows_.size(); ++i)
        names << QFontMetricsF(nameFont(i)).elidedText(rows_[i].name, Qt::ElideRight, nameRoom(i));
    return names;
}

bool BenchmarkBars::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        // Rows are found by dividing by the row step: y = 65 gives 65 / 30 = row 2. The 4-pixel
        // gap below a row counts as part of that row.
        const int row = help->pos().y() / (kRowHeight + 4);
        const QStringList names = shownNames();
        // The range tests come first because names[row] is read last. The full name is offered
        // only over the label column, and only where the drawn name differs from it.
        if (row >= 0 && row < names.size() && help->pos().x() < 8 + labelWidth() && names[row] != rows_[row].name)
            QToolTip::showText(help->globalPos(), rows_[row].name, this);
        else
            QToolTip::hideText();
        // Reported as handled in both cases, so the default tooltip handling does not run as well.
        return true;
    }
    return QWidget::event(e);
}

QStringList BenchmarkBars::valueTexts() const {
    QStringList texts;
    for (double v : values_) texts << benchmarkValueText(v, view_);
    return texts;
}

void BenchmarkBars::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Both widths are measured over all rows, so they are taken once per paint and shared, which
    // also lines up the tracks of all rows.
    const double labelW = labelWidth();
    const double valueW = valueWidth();
    const QStringList names = shownNames();
    for (size_t i = 0; i < rows_.size(); ++i) {
        const bool best = isBest(i);
        const QRectF row(0, double(i) * (kRowHeight + 4), width(), kRowHeight);
        // A best row gets a faint tint over its whole width and a solid stripe, 3 pixels wide, at
        // its left edge. Both are drawn first so that the text and the bar lie on top.
        if (best) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(t.colors.accent, 0.08));
            p.drawRoundedRect(row, 6, 6);
            p.setBrush(t.colors.accent);
            p.drawRoundedRect(QRectF(row.left(), row.top(), 3, row.height()), 1.5, 1.5);
        }
        double x = row.left() + 8;
        if (best) {
            QFont badgeFont = t.text.labelSmall.font();
            badgeFont.setWeight(QFont::Bold);
            const QRectF badge(x, row.center().y() - 8, badgeWidth() - 4, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(t.colors.accent);
            p.drawRoundedRect(badge, 4, 4);
            p.setPen(t.scheme.onPrimary);
            p.setFont(badgeFont);
            p.drawText(badge, Qt::AlignCenter, QStringLiteral("BEST"));
            // Moves the start of the name past the badge. The right end of the column stays the
            // same, so only the name's room shrinks, as nameRoom() assumes.
            x = badge.right() + 4;
        }
        p.setFont(nameFont(i));
        p.setPen(t.scheme.onSurface);
        const double labelRight = row.left() + 8 + labelW;
        p.drawText(QRectF(x, row.top(), labelRight - x, row.height()), Qt::AlignLeft | Qt::AlignVCenter, names[int(i)]);
        // The 28 is made up of 8 before the label, 6 on each side of the track and 8 after the
        // value. With a width of 480, a label of 200 and a value of 62, the track is 190 wide and
        // ends 6 pixels before the value.
        const QRectF track(labelRight + 6, row.center().y() - kBarHeight / 2.0, row.width() - labelW - valueW - 28,
                           kBarHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(t.mutedText(), 0.10));
        p.drawRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
        const double grown = anims_[i]->currentValue().toDouble();
        // The fraction is the row's final share of the track, and grown is how far its animation
        // has come. A track of 190 with a fraction of 0.5 at 0.4 of the way gives 38 pixels.
        const double w = track.width() * fractions_[i] * grown;
        // A zero value, or a row whose animation has not begun, shows just the empty track.
        // Anything above zero is drawn at least one pixel wide so that it does not vanish.
        if (w > 0) {
            p.setBrush(best ? t.colors.accent : withAlpha(t.mutedText(), 0.28));
            p.drawRoundedRect(QRectF(track.left(), track.top(), std::max(w, 1.0), kBarHeight), kBarHeight / 2.0,
                              kBarHeight / 2.0);
        }
        p.setFont(valueFont(i));
        p.setPen(best ? t.colors.accent : t.scheme.onSurface);
        p.drawText(QRectF(row.right() - valueW - 8, row.top(), valueW, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                   benchmarkValueText(values_[i], view_));
    }
}

// ---- placeholder

namespace {
// The numbers are fixed shares of the track that give the waiting rows a shape; they do not come
// from a benchmark. The widget's heights are written for four rows, so adding a row here means
// changing those as well.
const struct {
    const char* name;
    double width;
} kPlaceholderRows[] = {{"Fenwa (OpenZL)", 0.92}, {"zstd", 0.58}, {"gzip", 0.40}, {"lz4", 0.52}};
}  // namespace

BenchmarkPlaceholder::BenchmarkPlaceholder(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Benchmark running — comparing compression algorithms"));
    pulse_.setDuration(900);
    pulse_.setStartValue(0.0);
    pulse_.setEndValue(1.0);
    pulse_.setEasingCurve(easeInOutCurve());
    // A single loop makes finished fire at the end of each pass, and the handler below needs that
    // signal to turn round. With an endless loop it would not come.
    pulse_.setLoopCount(1);
    connect(&pulse_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Forward and backward without end.
    connect(&pulse_, &QVariantAnimation::finished, this, [this] {
        // The direction must change before start(), because a stopped animation that is started
        // backward begins at its end. The value thus runs 0 to 1 and back to 0 without a jump.
        pulse_.setDirection(pulse_.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                              : QAbstractAnimation::Forward);
        pulse_.start();
    });
    // With reduced motion the pulse stays at its start value, so the rows are drawn still and at
    // their faintest.
    if (!reducedMotion()) pulse_.start();
    setMinimumHeight(4 * (kRowHeight + 4));
}

QSize BenchmarkPlaceholder::sizeHint() const { return {480, 4 * (kRowHeight + 4)}; }

void BenchmarkPlaceholder::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Runs between 0.4 and 0.85. Multiplied by 0.25 below, the bars' alpha moves between 0.10 and
    // about 0.21, while the text keeps its colour.
    const double opacity = 0.4 + 0.45 * pulse_.currentValue().toDouble();
    int i = 0;
    for (const auto& row : kPlaceholderRows) {
        const QRectF r(0, i++ * (kRowHeight + 4), width(), kRowHeight);
        p.setFont(t.text.labelMedium.font());
        p.setPen(t.mutedText());
        p.drawText(QRectF(r.left() + 8, r.top(), kLabelWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(row.name));
        // Uses the same sums as the result rows, but with the fixed columns. At a width of 480 the
        // track is 480 - 118 - 62 - 28 = 272, so a share of 0.58 draws about 158 pixels.
        const QRectF track(r.left() + 14 + kLabelWidth, r.center().y() - kBarHeight / 2.0,
                           r.width() - kLabelWidth - kValueWidth - 28, kBarHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(t.mutedText(), 0.25 * opacity));
        p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * row.width, kBarHeight), kBarHeight / 2.0,
                          kBarHeight / 2.0);
        p.setPen(t.mutedText());
        p.drawText(QRectF(r.right() - kValueWidth - 8, r.top(), kValueWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("—"));
    }
}

// ---- page

AboutPage::AboutPage(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("aboutPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // Besides returning the heading, this call appends the card steps to steps_. The panel's start
    // is then inserted in front of them at the end of this constructor, so the benchmark comes
    // alive before the cards are built.
    column->addWidget(upperHalf());

    const AppTheme& t = currentTheme();
    TextStyle section = t.text.titleMedium;
    section.weight = 700;
    column->addWidget(rowOf({iconLabel(icons::solid(0xF080), t.colors.accent, 18),
                             textLabel(QStringLiteral("Prove it on your data"), section, t.scheme.onSurface)}));
    column->addWidget(wrapped(QStringLiteral("Drop any structured data file up to 100 MB — see how Fenwa compares to "
                                             "zstd, gzip, and lz4."),
                              t.text.bodySmall, t.mutedText()));
    // Created here so that the page's forwarding methods have a target at once, but it follows the
    // benchmark state only once the first step has called start().
    lower_ = new BenchmarkPanel(container_);
    column->addWidget(lower_);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // The lower half follows the benchmark from the first turn after the page shows, then the
    // upper half's cards come.
    steps_.insert(steps_.begin(), [this] { lower_->start(); });
}

// Puts the heading and the introduction into the column at once and leaves the cards as queued
// steps. The column pointer those steps keep stays valid because the layout belongs to a widget
// inside the page.
QWidget* AboutPage::upperHalf() {
    const AppTheme& t = currentTheme();
    auto* upper = new QWidget;
    auto* column = new QVBoxLayout(upper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    TextStyle headline = t.text.headlineMedium;
    headline.weight = 700;
    column->addWidget(textLabel(QStringLiteral("About Fenwa"), headline, t.scheme.onSurface));
    column->addWidget(wrapped(QStringLiteral("Local-first data pipeline: convert, compress, and upload — powered by "
                                             "Meta's OpenZL."),
                              t.text.bodyMedium, t.mutedText()));

    // The cards come one per turn of the event loop, so that opening the page never holds it long.
    TextStyle bold = t.text.bodyMedium;
    bold.weight = 700;
    // The builders run after this method has returned, so they hold copies of the theme and the
    // text style. Capturing t by value copies the theme itself, although t is a reference here.
    const std::vector<std::function<QWidget*()>> parts = {
        [t, bold]() -> QWidget* {
            auto* openzl = card(t.scheme.surfaceContainerLow, t.scheme.outlineVariant);
            auto* oz = new QVBoxLayout(openzl);
            oz->setContentsMargins(16, 14, 16, 14);
            oz->setSpacing(8);
            auto* titles = columnOf({textLabel(QStringLiteral("Powered by OpenZL"), bold, t.scheme.onSurface),
                                     textLabel(QStringLiteral("Open-source compression by Meta · BSD License"), t.text.labelSmall,
                                               t.mutedText())});
            oz->addWidget(rowOf({iconLabel(icons::solid(0xF0E7), t.colors.accent, 20), titles}));
            oz->addWidget(wrapped(QStringLiteral("Format-aware compression by Meta — understands JSON, CSV, and Parquet structure "
                                                 "to achieve 2×+ better ratios than zstd on structured data."),
                                  t.text.bodySmall, t.scheme.onSurface));
            for (const char* line : {"Detects file format automatically (JSON, CSV, Parquet, NDJSON, TSV)",
                                     "Exploits column correlation and schema repetition for deeper compression",
                                     "Runs entirely on your machine — data never leaves your device"}) {
                auto* text = wrapped(QString::fromUtf8(line), t.text.bodySmall, t.scheme.onSurface);
                auto* row = new QWidget;
                auto* layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 0, 0, 0);
                // Aligned to the top so that the tick stays beside the first line when the text
                // wraps. The text takes the stretch and with it the remaining width.
                layout->addWidget(iconLabel(icons::solid(0xF00C), t.colors.accent, 12), 0, Qt::AlignTop);
                layout->addWidget(text, 1);
                oz->addWidget(row);
            }
        return openzl;
        },
        [t]() -> QWidget* {
            // Three figures.
            auto* figures = new QWidget;
            auto* figureRow = new QHBoxLayout(figures);
            figureRow->setContentsMargins(0, 0, 0, 0);
            figureRow->setSpacing(10);
            const struct {
                char32_t icon;
                const char* figure;
                const char* label;
                const char* caption;
                QColor color;
            } figureCards[] = {{0xF1C0, "11×", "compression on JSON", "observed on 1 MB payloads", t.colors.accent},
                               {0xF201, "2×+", "better than zstd", "on structured data", t.colors.success},
                               {0xF023, "100%", "local processing", "no cloud upload required", t.colors.info}};
            for (const auto& f : figureCards) {
                // The fill is a little stronger in the dark theme, 0.10 against 0.06. The border
                // has the same strength in both.
                auto* c = card(withAlpha(f.color, t.dark ? 0.10 : 0.06), withAlpha(f.color, 0.35));
                auto* layout = new QVBoxLayout(c);
                layout->setContentsMargins(14, 12, 14, 12);
                layout->setSpacing(2);
                layout->addWidget(iconLabel(icons::solid(f.icon), f.color, 16));
                layout->addWidget(mono(QString::fromUtf8(f.figure), 26, 800, f.color));
                layout->addWidget(textLabel(QString::fromUtf8(f.label), t.text.labelLarge, t.scheme.onSurface));
                layout->addWidget(wrapped(QString::fromUtf8(f.caption), t.text.labelSmall, t.mutedText()));
                // Equal stretch keeps the cards at the same share of the row.
                figureRow->addWidget(c, 1);
            }
        return figures;
        },
        [t, bold]() -> QWidget* {
            // Three stages.
            auto* stages = card(t.scheme.surfaceContainerLow, t.scheme.outlineVariant);
            auto* sc = new QVBoxLayout(stages);
            sc->setContentsMargins(16, 14, 16, 14);
            sc->setSpacing(8);
            sc->addWidget(textLabel(QStringLiteral("Three-stage pipeline"), bold, t.scheme.onSurface));
            sc->addWidget(textLabel(QStringLiteral("Each stage works standalone or chains with the others."), t.text.bodySmall,
                                    t.mutedText()));
            auto* tiles = new QWidget;
            auto* tileRow = new QHBoxLayout(tiles);
            tileRow->setContentsMargins(0, 0, 0, 0);
            const struct {
                char32_t icon;
                const char* title;
                const char* text;
                QColor color;
            } stageTiles[] = {{0xF362, "Convert", "JSON ↔ CSV, Parquet, NDJSON, TSV — 18 format conversions", t.colors.convert},
                              {0xF1C6, "Compress", "OpenZL format-aware compression — 2×+ better than zstd", t.colors.accent},
                              {0xF0EE, "Upload", "S3, GCS, Azure, SFTP — your own cloud credentials", t.colors.info}};
            bool first = true;
            for (const auto& s : stageTiles) {
                // The arrow is added before each tile but the first, so it appears only between
                // stages. It has no stretch, so the tiles share the spare width.
                if (!first) tileRow->addWidget(iconLabel(icons::solid(0xF054), t.mutedText(), 12));
                first = false;
                auto* tile = new QWidget;
                auto* layout = new QVBoxLayout(tile);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(4);
                TextStyle stageTitle = t.text.labelLarge;
                stageTitle.weight = 700;
                layout->addWidget(rowOf({iconLabel(icons::solid(s.icon), s.color, 14),
                                         textLabel(QString::fromUtf8(s.title), stageTitle, s.color)}));
                layout->addWidget(wrapped(QString::fromUtf8(s.text), t.text.labelSmall, t.mutedText()));
                tileRow->addWidget(tile, 1);
            }
            sc->addWidget(tiles);
        return stages;
        },
    };
    // Positions 0 and 1 hold the heading and the introduction, so card i goes to position i + 2.
    // This holds only while the cards are inserted in order and nothing else is put before them.
    for (size_t i = 0; i < parts.size(); ++i)
        steps_.push_back([column, part = parts[i], i] { column->insertWidget(int(i) + 2, part()); });
    return upper;
}

void AboutPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, for instance after switching pages.
    // Without this flag the cards would be inserted a second time.
    if (started_) return;
    started_ = true;
    runStep(0);
}

// Each part in a turn of its own: parts queued together would all run in one pass of the loop.
void AboutPage::runStep(size_t step) {
    // Ends the chain. With the panel's start and three cards the steps are 0 to 3, and the call
    // for step 4 returns here.
    if (step >= steps_.size()) return;
    inLaterTurn(this, [this, step] {
        // The next step is scheduled only after this one has finished, which keeps the order and
        // gives the event loop a turn in between.
        steps_[step]();
        runStep(step + 1);
    });
}

const std::optional<QString>& AboutPage::selectedFile() const { return lower_->selectedFile(); }

void AboutPage::startBenchmark(const QString& path) { lower_->startBenchmark(path); }

void AboutPage::clearFile() { lower_->clearFile(); }

void AboutPage::setView(BenchView view) { lower_->setView(view); }

// ---- lower half

namespace {

// The extensions a benchmark takes, the usual ones highlighted.
QWidget* extensionChips() {
    const AppTheme& t = currentTheme();
    const Box line = row({}).margins(0).spacing(6);
    for (const QString& ext : benchmarkExtensions()) {
        const bool highlighted = highlightedBenchmarkExtensions().contains(ext);
        auto* chip = new QLabel(QLatin1Char('.') + ext);
        // %3 stands for a whole run of font declarations, so the text from fontCss has to close
        // its last one before the colour follows.
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; "
                                           "padding: 2px 8px; %3 color: %4; }")
                                .arg(cssColor(highlighted ? withAlpha(t.colors.accent, 0.12) : t.scheme.surfaceContainerLow),
                                     cssColor(highlighted ? withAlpha(t.colors.accent, 0.35) : t.scheme.outlineVariant),
                                     fontCss(monospaceFontFamily(), t.text.labelSmall.size, highlighted ? 600 : 400),
                                     cssColor(highlighted ? t.colors.accent : t.mutedText())));
        append(line.layout(), {chip});
    }
    // Takes up the space left over, so the chips stay together on the left.
    append(line.layout(), {stretch()});
    return line.widget();
}

// The best row's name, ratio and speed.
QWidget* winnerCard(const BenchmarkEntry& b) {
    const AppTheme& t = currentTheme();
    auto* winner = card(withAlpha(t.colors.accent, t.dark ? 0.12 : 0.07), withAlpha(t.colors.accent, 0.4));
    TextStyle bold = t.text.titleSmall;
    bold.weight = 700;
    // Two decimals for the ratio and none for the speed: 3.456 shows as 3.46× and 512.4 as 512
    // MB/s.
    auto* ratio = mono(QString::number(b.ratio, 'f', 2) + QStringLiteral("×"), 24, 800, t.colors.accent);
    ratio->setAlignment(Qt::AlignRight);
    auto* speed = textLabel(QString::number(b.throughputMbps, 'f', 0) + QStringLiteral(" MB/s"), t.text.labelSmall,
                            t.mutedText());
    speed->setAlignment(Qt::AlignRight);
    // The name column grows, which pushes the ratio and the speed to the right edge. The finished
    // row is then set on the card.
    row({iconLabel(icons::solid(0xF091), t.colors.accent, 22),
         grow(columnOf({textLabel(b.name, bold, t.scheme.onSurface),
                        textLabel(QStringLiteral("wins this benchmark"), t.text.labelSmall, t.mutedText())})),
         columnOf({ratio, speed})})
        .margins(16, 12, 16, 12)
        .on(winner);
    return winner;
}

// What the best row would save a month on 1 TB: in all, then storage, egress and upload time.
QWidget* savingsCard(const BenchmarkEntry& b) {
    const AppTheme& t = currentTheme();
    // The savings depend on the ratio alone; the measured speed plays no part, not even in the
    // upload time.
    const BenchmarkSavings savings = benchmarkSavings(b.ratio);
    auto* box = card(t.scheme.surfaceContainerLow, t.scheme.outlineVariant);
    TextStyle big = t.text.headlineSmall;
    big.weight = 800;
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(t.colors.divider)));
    const Box lines = column({rowOf({iconLabel(icons::solid(0xF4D3), t.colors.success, 16),
                                     textLabel(QStringLiteral("Est. monthly savings with ") + b.name + QStringLiteral(" on 1 TB"),
                                               t.text.labelLarge, t.scheme.onSurface)}),
                              rowOf({textLabel(dollarsText(savings.totalDollars), big, t.colors.success),
                                     textLabel(QStringLiteral("/ month"), t.text.labelMedium, t.mutedText())}),
                              divider})
                          .margins(16, 14, 16, 14)
                          .spacing(6);
    // The captions state the prices and the line speed as fixed text, while the amounts come from
    // benchmarkSavings. A change to the rates has to be made in both places. The upload line shows
    // a time, not money, and so has a colour of its own.
    const struct {
        char32_t icon;
        const char* label;
        QString amount;
        const char* caption;
        QColor color;
    } costs[] = {
        {0xF1C0, "Storage", dollarsText(savings.storageDollars), "$0.023/GB · 1 TB stored", t.colors.success},
        {0xF0AC, "Egress", dollarsText(savings.egressDollars), "$0.09/GB · 1 TB transfer", t.colors.success},
        {0xF0EE, "Upload", uploadTimeText(savings.uploadSecondsSaved), "faster · 100 Mbps reference", t.colors.info},
    };
    TextStyle amountStyle = t.text.labelLarge;
    amountStyle.weight = 700;
    for (const auto& l : costs) {
        auto* name = textLabel(QString::fromUtf8(l.label), t.text.labelMedium, t.mutedText());
        // A fixed width for the label makes the amounts start at the same place in each line.
        name->setFixedWidth(52);
        append(lines.layout(), {rowOf({iconLabel(icons::solid(l.icon), t.mutedText(), 12), name,
                                       textLabel(l.amount, amountStyle, l.color),
                                       textLabel(QString::fromUtf8(l.caption), t.text.labelSmall, t.mutedText())})});
    }
    lines.on(box);
    return box;
}

// Before any file: what a drop will show.
QWidget* emptyFace() {
    const AppTheme& t = currentTheme();
    auto* icon = iconLabel(icons::solid(0xF080), t.colors.accent, 24);
    // A square of 52 with a corner radius of 26 comes out as a circle, so the two numbers must
    // change together.
    icon->setFixedSize(52, 52);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 26px; }")
                            .arg(cssColor(withAlpha(t.colors.accent, 0.12))));
    auto* title = textLabel(QStringLiteral("Drop a file above to benchmark"), t.text.labelLarge, t.scheme.onSurface);
    title->setAlignment(Qt::AlignCenter);
    auto* text = textLabel(QStringLiteral("See OpenZL vs zstd, gzip, and lz4\non your actual data."), t.text.bodySmall,
                           t.mutedText());
    text->setAlignment(Qt::AlignCenter);
    QWidget* empty = column({stretch(), align(icon, Qt::AlignHCenter), title, text, stretch()}).widget();
    empty->setMinimumHeight(160);
    return empty;
}

}  // namespace

BenchmarkPanel::BenchmarkPanel(ProviderContainer& container, QWidget* parent)
    : StateFacePanel(parent), container_(container) {}

void BenchmarkPanel::start() {
    // The comparison decides what counts as a change. file_ and view_ are not part of
    // BenchmarkState, so setView() and change() see to their own redraw.
    follow(container_, benchmarkProvider, [](const BenchmarkState& a, const BenchmarkState& b) { return a == b; });
}

void BenchmarkPanel::startBenchmark(const QString& path) {
    const auto& marker = container_.read(activeOperationProvider);
    // Two signs are consulted, the app-wide operation marker and the benchmark's own status, and
    // either one is enough to count as running.
    const bool benchmarkRunning = (marker && marker->op == AppOp::benchmark) ||
                                  container_.read(benchmarkProvider).status == BenchmarkRunState::running;
    const std::optional<QString> label = marker ? std::optional<QString>(marker->label) : std::nullopt;
    // QFileInfo reports a size of 0 for a file that does not exist. A refusal is shown for four
    // seconds and leaves the chosen file and the current results as they were.
    if (const auto refusal = benchmarkDropRefusal(path, QFileInfo(path).size(), label, benchmarkRunning)) {
        showFloatingMessage(this, *refusal, 4000);
        return;
    }
    // Set before the run starts, because the new state can refill the panel during that call, and
    // fileArea() then has to find the file to show its chip.
    file_ = path;
    change([this, path] { container_.notifier(benchmarkProvider).run(path); });
}

void BenchmarkPanel::clearFile() {
    file_.reset();
    change([this] { container_.notifier(benchmarkProvider).reset(); });
}

void BenchmarkPanel::setView(BenchView view) {
    if (view_ == view) return;
    // The view changes at once and only the redraw waits. If it changes twice before that turn,
    // both redraws show the latest choice.
    view_ = view;
    // After the press has been answered: the selector is rebuilt with the bars.
    inLaterTurn(this, [this] { showAgain(); });
}

void BenchmarkPanel::change(const std::function<void()>& changeRun) {
    // Kept as a copy, since a reference into the container could show the new state after
    // changeRun(). If the state ends up equal, say on clearing a file when it was already reset,
    // no change is reported although file_ differs, so the panel redraws itself.
    const BenchmarkState before = container_.read(benchmarkProvider);
    changeRun();
    if (container_.read(benchmarkProvider) == before) showAgain();  // else the new state was shown with the file
}

void BenchmarkPanel::fill(QVBoxLayout* body, const BenchmarkState& s) {
    body->setSpacing(12);
    const bool running = s.status == BenchmarkRunState::running;
    const bool hasResults = s.results.has_value();
    // With no results this is an empty list, so the lines below can use it without asking again.
    const std::vector<BenchmarkEntry> rows = hasResults ? s.results->entries : std::vector<BenchmarkEntry>{};
    const auto best = bestBenchmarkRow(rows);
    // The order must match the button labels, since the pressed index is looked up here.
    // int(view_) also marks the selected button, so the enum values have to follow the same order
    // from 0.
    const BenchView views[] = {BenchView::ratio, BenchView::speed, BenchView::combined};
    append(body, {fileArea(running), best ? winnerCard(rows[*best]) : nullptr,
                  hasResults || running ? segmentedButtons({QStringLiteral("Ratio"), QStringLiteral("Speed"), QStringLiteral("Combined")},
                                                           int(view_), [this, views](int i) { setView(views[i]); })
                                        : nullptr});
    // Running comes before results: if older results are still in the state, their winner card
    // stays but the bars give way to the placeholder. With a chosen file and neither of the two,
    // only the file chip is shown.
    if (running) append(body, {new BenchmarkPlaceholder});
    else if (hasResults) append(body, {new BenchmarkBars(rows, view_), best ? savingsCard(rows[*best]) : nullptr});
    else if (!file_) append(body, {emptyFace()});
}

// The drop zone with its memory note and the extensions it takes, or the chosen file.
LayoutItem BenchmarkPanel::fileArea(bool running) {
    const AppTheme& t = currentTheme();
    // A chosen file replaces the whole area, including the memory note and the extensions.
    // clearFile() brings the drop zone back.
    if (file_) return fileChip(running);
    FileDropZoneOptions options;
    // Goes through the same entry as AboutPage::startBenchmark, so a dropped file meets the same
    // refusal checks.
    options.onFile = [this](const QString& path) { startBenchmark(path); };
    options.title = QStringLiteral("Drop your data file here");
    options.subtitle = QStringLiteral("or click to browse — up to 100 MB");
    options.allowedExtensions = benchmarkExtensions();
    options.compact = true;
    options.icon = icons::solid(0x2B);  // plus
    auto* zone = new FileDropZone(container_, std::move(options));
    // The same height as the file chip that takes this place.
    zone->setFixedHeight(72);
    auto* ram = wrapped(QStringLiteral("Files over 50 MB may use up to 10× their size in RAM during benchmarking."),
                        t.text.labelSmall, t.mutedText());
    auto* ramRow = rowOf({iconLabel(icons::solid(0xF05A), t.mutedText(), 12), ram});
    ramRow->setToolTip(QStringLiteral("OpenZL loads the entire file into memory before compressing.\nA 50 MB file may use "
                                      "up to ~500 MB of RAM during benchmarking."));
    return column({zone, ramRow, extensionChips()});
}

// The chosen file's name, with a ring while it runs or a button that clears it.
QWidget* BenchmarkPanel::fileChip(bool running) {
    const AppTheme& t = currentTheme();
    auto* chip = new QFrame;
    chip->setObjectName(QStringLiteral("benchFileChip"));
    chip->setFixedHeight(72);
    chip->setStyleSheet(QStringLiteral("QFrame#benchFileChip { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(cssColor(t.scheme.surfaceContainerLow),
                                 cssColor(running ? withAlpha(t.colors.accent, 0.5) : t.scheme.outlineVariant)));
    // file_ must be set here, as it is read without a test; fileArea() makes sure of that before
    // calling.
    auto* name = textLabel(QFileInfo(*file_).fileName(), t.text.bodyMedium, t.scheme.onSurface);
    // An ignored width keeps a long file name from forcing the panel wider. The label takes
    // whatever space the row gives it.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const Box line = row({iconLabel(icons::regular(0xF15B), t.mutedText(), 18), grow(name)}).margins(16, 0, 16, 0);
    // The ring stands in for the clear button during a run, so the file cannot be cleared from the
    // chip until the run is over.
    if (running) {
        append(line.layout(), {new StatusRing(14, 2), textLabel(QStringLiteral("benchmarking…"), t.text.labelMedium, t.colors.accent)});
    } else {
        auto* clear = new QToolButton;
        clear->setIcon(makeIcon(icons::solid(0xF00D), 14, t.mutedText()));
        clear->setToolTip(QStringLiteral("Clear"));
        clear->setAccessibleName(QStringLiteral("Clear"));
        clear->setAutoRaise(true);
        // Clearing refills the panel and replaces this very button, so it waits for a later turn,
        // when the click has been fully handled.
        connect(clear, &QToolButton::clicked, this, [this] { inLaterTurn(this, [this] { clearFile(); }); });
        append(line.layout(), {clear});
    }
    line.on(chip);
    return chip;
}

}  // namespace fenwa
