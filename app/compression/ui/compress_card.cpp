/*
 * Shows one compression job from two sides, both following compressionProvider: a panel with the
 * controls for the current stage, and a summary with readiness, elapsed time, result or error.
 * Each view hands follow a comparison of the fields its body depends on; fill builds a body for a
 * state, and refresh updates the widgets that can change within it. Clicks and drops go to the
 * notifiers, and the views change when the state answers. The free functions turn a state into a
 * face, texts and figures, so both views read it the same way. The mode toggle and the ratio badge
 * paint their own frames and restyle themselves on a theme change.
 */
#include "compression/ui/compress_card.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

#include "cloud/accounts/cloud_notifier.h"
#include "conversion/conversion_notifier.h"
#include "core/units.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/animations.h"
#include "widgets/elapsed_ticker.h"
#include "widgets/file_drop_zone.h"
#include "widgets/formatters.h"
#include "widgets/save_copy_button.h"
#include "widgets/elided_label.h"
#include "widgets/screen_parts.h"
#include "widgets/stat_chip.h"
#include "widgets/svg_picture.h"
#include "widgets/wrapping_label.h"

namespace fenwa {

namespace {

// What the panel's body reads; progress and the op only refresh the body in place.
bool samePanelBody(const CompressionState& a, const CompressionState& b) {
    // Progress moving from 0.30 to 0.31, or running turning into verifying, compares equal here. A
    // field that fill reads but this leaves out must be brought up to date in refresh, or the
    // panel goes on showing the old value.
    return compressFace(a) == compressFace(b) && a.filePath == b.filePath && a.sizeBytes == b.sizeBytes &&
           a.result == b.result;
}

// What the summary's body reads; running and verifying share one elapsed ticker.
bool sameSummaryBody(const CompressionState& a, const CompressionState& b) {
    // Folding verifying into running makes the step between them compare equal, so the ticker is
    // not replaced halfway through a job.
    auto phase = [](PipelineRunState s) {
        return s == PipelineRunState::verifying ? PipelineRunState::running : s;
    };
    // Only the presence of a path counts, because the summary never shows the path itself. The op
    // is compared, unlike in the panel, since the ready line and the result labels are worded by
    // it and refresh does not rewrite them.
    return phase(a.status) == phase(b.status) && a.filePath.has_value() == b.filePath.has_value() &&
           a.warnings == b.warnings && a.error == b.error && a.result == b.result && a.op == b.op &&
           a.profileName == b.profileName;
}

// One source for the wording, used when the ticker is built, when it is relabelled and in the
// summary text.
QString tickerLabel(PipelineRunState status) {
    return status == PipelineRunState::verifying ? QStringLiteral("Verifying…") : QStringLiteral("Compressing…");
}

}  // namespace

const QStringList& compressDialogExtensions() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. Entries are lower case without a dot; zl and czl at the end are the ones the
    // drop zone offers to decompress.
    static const QStringList ext = {"json",   "jsonl",  "ndjson", "csv",   "tsv",    "parquet", "parq",
                                    "arrow",  "feather", "bson",  "npy",   "npz",    "pb",      "proto",
                                    "db",     "sqlite", "sqlite3", "db3",  "s3db",   "sql",     "log",
                                    "out",    "err",    "clf",    "syslog", "access", "gguf",   "safetensors",
                                    "h5",     "hdf5",   "xml",    "avro",  "xlsx",   "zl",      "czl"};
    return ext;
}

// The status decides first, and a chosen file matters only while idle: a failed job with a path is
// still the failed face. The chosen face therefore guarantees that filePath holds a value, which
// fill relies on.
CompressFace compressFace(const CompressionState& s) {
    switch (s.status) {
    case PipelineRunState::running:
    case PipelineRunState::verifying: return CompressFace::running;
    case PipelineRunState::done: return CompressFace::done;
    case PipelineRunState::error: return CompressFace::failed;
    case PipelineRunState::idle: break;
    }
    return s.filePath ? CompressFace::chosen : CompressFace::dropZone;
}

// Verifying is tested first, so leftover progress from compressing cannot show as a percentage.
// Rounding down keeps 100% for a full 1.0: 0.999 reads 99%, and 0.004 reads 0% rather than
// "Starting…".
QString compressProgressText(const CompressionState& s) {
    if (s.status == PipelineRunState::verifying) return QStringLiteral("Verifying integrity…");
    if (s.progress > 0)
        return QString::number(int(std::floor(s.progress * 100))) + QStringLiteral("% — compressing…");
    return QStringLiteral("Starting…");
}

// Four label and value pairs in display order. The op changes only the first and third labels; the
// numbers are worked out alike for both directions.
std::vector<std::pair<QString, QString>> compressResultFigures(const CompressionJobResult& r, CompressionOp op) {
    const bool decompress = op == CompressionOp::decompress;
    // Decompressing gives more bytes than it reads, so the plain difference would be negative: 10
    // in and 110 out must show 100 restored, not -100.
    const double differenceMb = toMb(std::llabs(r.inputBytes - r.outputBytes));
    // The cast cuts off what is finer than a millisecond instead of rounding it.
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.elapsed).count();
    return {
        {decompress ? QStringLiteral("restored") : QStringLiteral("saved"),
         QString::number(differenceMb, 'f', 1) + QStringLiteral(" MB")},
        {QStringLiteral("speed"), QString::number(r.throughputMbps, 'f', 0) + QStringLiteral(" MB/s")},
        {decompress ? QStringLiteral("expansion") : QStringLiteral("ratio"),
         QString::number(r.ratio, 'f', 1) + QStringLiteral("×")},
        {QStringLiteral("time"), formatDurationMs(ms)},
    };
}

// An empty result means there is no single line to say: no file yet, warnings that are listed one
// by one instead, or a finished job that shows its figures.
QString compressSummaryText(const CompressionState& s) {
    switch (s.status) {
    case PipelineRunState::idle:
        if (!s.filePath || !s.warnings.isEmpty()) return {};
        return s.op == CompressionOp::decompress ? QStringLiteral("Ready to decompress")
                                                 : QStringLiteral("Ready to compress");
    case PipelineRunState::running:
    case PipelineRunState::verifying: return tickerLabel(s.status);
    case PipelineRunState::error:
        // A missing error and an empty one both fall back to the general sentence, so the failed
        // face never shows a blank line.
        return s.error && !s.error->isEmpty() ? *s.error : QStringLiteral("Compression failed");
    case PipelineRunState::done: break;
    }
    return {};
}

// ---- mode toggle

CompressionModeToggle::CompressionModeToggle(CompressionOp op, std::function<void(CompressionOp)> onChoose,
                                             QWidget* parent)
    : QWidget(parent), op_(op), position_(op == CompressionOp::decompress ? 1.0 : 0.0) {
    // Both segments must exist before restyle runs at the end, because it goes through sync, which
    // uses both pointers. Sync also makes the first check, under its guard, so building the toggle
    // does not call onChoose.
    setObjectName(QStringLiteral("compressionModeToggle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    auto segment = [&](const QString& text, CompressionOp value) {
        auto* button = new QPushButton(text);
        button->setCheckable(true);
        button->setAutoExclusive(true);  // one choice of two: radio buttons to assistive technology
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("kind", QStringLiteral("segment"));
        button->setMinimumHeight(32);
        // A click, a key or the accessible toggle checks the segment; the state then answers.
        connect(button, &QPushButton::toggled, this, [this, value, onChoose](bool checked) {
            // One switch toggles two buttons, and only the newly checked one reports, so a click
            // on "Decompress" calls onChoose once. The guard keeps a check set from the state from
            // being sent back as if the user had made it.
            if (checked && !syncing_) onChoose(value);
        });
        group->addButton(button);
        row->addWidget(button, 1);
        return button;
    };
    compress_ = segment(QStringLiteral("Compress"), CompressionOp::compress);
    decompress_ = segment(QStringLiteral("Decompress"), CompressionOp::decompress);
    anim_.setDuration(120);
    anim_.setEasingCurve(easeOutCurve());
    // The animation only moves position_; paintEvent works out the highlight from it, 0 being
    // "Compress" and 1 "Decompress".
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toDouble();
        QWidget::update();
    });
    setMaximumWidth(360);
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &CompressionModeToggle::restyle);
}

void CompressionModeToggle::sync() {
    syncing_ = true;
    // An exclusive group refuses to uncheck its checked button. Going from "Compress" to
    // "Decompress", this first call does nothing and the second moves the check; in the other
    // direction this one does it.
    compress_->setChecked(op_ == CompressionOp::compress);
    decompress_->setChecked(op_ == CompressionOp::decompress);
    syncing_ = false;
}

void CompressionModeToggle::setOp(CompressionOp op) {
    // Must be read before op_ is overwritten, or no change would ever be seen.
    const bool changed = op != op_;
    op_ = op;
    // Runs even when the op is unchanged: a click checks its segment before the state has
    // answered, and this puts the check back if the op stayed as it was.
    sync();
    if (changed) {
        // Starts from where the highlight is now, so a switch back at 0.4 slides from 0.4 to 0
        // without a jump.
        animateValue(anim_, position_, op == CompressionOp::decompress ? 1.0 : 0.0, this);
        restyle();
    }
}

void CompressionModeToggle::restyle() {
    const AppTheme& t = currentTheme();
    // The loop picks weight and colour by isChecked, so the checks have to match op_ first.
    sync();
    for (QPushButton* b : {compress_, decompress_}) {
        const bool current = b->isChecked();
        // Both values go into one arg call, which fills the places in a single pass; a percent
        // sign inside the first value is not taken for a place to fill.
        b->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 9px; "
                                        "padding: 4px 14px; %1 }"
                                        "QPushButton:focus { border: 2px solid %2; }")
                             .arg(fontCss(textFontFamily(), t.text.labelLarge.size, current ? 600 : 500) +
                                      QStringLiteral(" color: ") +
                                      cssColor(current ? t.scheme.primary : t.mutedText()) + QLatin1Char(';'),
                                  cssColor(withAlpha(t.scheme.primary, 0.6))));
    }
    QWidget::update();
}

void CompressionModeToggle::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side, so that the one pixel outline lies wholly inside the
    // widget and is not cut at the edge.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(t.scheme.outlineVariant, 1));
    p.setBrush(t.scheme.surfaceContainerLow);
    p.drawRoundedRect(outer, 12, 12);
    // The highlight slides between the two segments.
    const QRect a = compress_->geometry(), b = decompress_->geometry();
    // A straight blend of the two segments: with x at 3 and 103 and position_ at 0.25, the
    // highlight starts at 28. The width is blended too, as the segments may differ in width.
    const double x = a.x() + (b.x() - a.x()) * position_;
    const double w = a.width() + (b.width() - a.width()) * position_;
    const QRectF highlight(x, a.y(), w, a.height());
    p.setPen(QPen(t.colors.accent, 1.2));
    p.setBrush(withAlpha(t.colors.accent, t.dark ? 0.18 : 0.10));
    p.drawRoundedRect(highlight.adjusted(0.6, 0.6, -0.6, -0.6), 9, 9);
}

// ---- ratio badge

OpenZlRatioBadge::OpenZlRatioBadge(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    text_ = new QLabel;
    text_->setTextFormat(Qt::RichText);
    // The label holds HTML, so the plain sentence is given separately for assistive technology. It
    // must be kept in step with the text set in restyle.
    text_->setAccessibleName(QStringLiteral("OpenZL · up to 11× ratio on structured data"));
    row->addWidget(text_);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &OpenZlRatioBadge::restyle);
}

void OpenZlRatioBadge::restyle() {
    const AppTheme& t = currentTheme();
    styleText(text_, t.text.labelMedium, t.mutedText());
    // The accent colour is written into the HTML, so a theme change needs the text set again;
    // restyling the label alone would leave the number in the old colour.
    text_->setText(QStringLiteral("OpenZL · up to <span style=\"color:%1; font-weight:600\">11×</span> ratio on "
                                  "structured data")
                       .arg(t.colors.accent.name()));
    QWidget::update();
}

void OpenZlRatioBadge::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.scheme.outlineVariant, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---- panels

CompressStepPanel::CompressStepPanel(ProviderContainer& container, QWidget* parent)
    : StateFacePanel(parent), container_(container) {
    setObjectName(QStringLiteral("compressStepPanel"));
    follow(container_, compressionProvider, samePanelBody);
}

// The earlier conversion and upload are cleared before the new choice is made, so their results do
// not stand beside a file they do not belong to.
void CompressStepPanel::takeFile(const QString& path) {
    container_.notifier(conversionProvider).reset();
    container_.notifier(cloudNotifierProvider).resetUpload();  // no earlier upload result stays shown
    // The choice runs on by itself; the state shows the file once it is read.
    container_.notifier(compressionProvider).selectFile(path);
}

void CompressStepPanel::fill(QVBoxLayout* column, const CompressionState& s) {
    // These point into the previous body. Clearing them first also tells refresh which face is up:
    // toggle_ is set with the drop zone or a chosen file, bar_ and line_ during a run, and none of
    // them otherwise.
    toggle_ = nullptr;
    bar_ = nullptr;
    line_ = nullptr;
    const AppTheme& t = currentTheme();
    // The button handlers keep this reference, so the notifier must live at least as long as the
    // body they belong to.
    auto& notifier = container_.notifier(compressionProvider);
    auto reset = [&notifier] { notifier.reset(); };
    auto toggleAndBadge = [&] {
        toggle_ = new CompressionModeToggle(s.op, [&notifier](CompressionOp op) { notifier.setOp(op); });
        column->addWidget(toggle_);
        // Made inside the body: shown while still without a parent, it would be a window of its own.
        auto* badge = new OpenZlRatioBadge(column->parentWidget());
        // refresh finds the badge by this name; the two strings must stay equal, or the badge
        // would no longer follow the mode.
        badge->setObjectName(QStringLiteral("openZlRatioBadge"));
        // The badge speaks of a compression ratio, so it is hidden while decompressing.
        badge->setVisible(s.op == CompressionOp::compress);
        column->addWidget(badge);
    };

    switch (compressFace(s)) {
    case CompressFace::dropZone: {
        toggleAndBadge();
        FileDropZoneOptions options;
        options.onFile = [this](const QString& path) { takeFile(path); };
        options.title = QStringLiteral("Drop file to compress");
        options.subtitle = QStringLiteral("or .zl / .czl to decompress");
        options.allowedExtensions = compressDialogExtensions();
        options.compact = true;
        auto* zone = new FileDropZone(container_, std::move(options));
        zone->setFixedHeight(72);
        column->addWidget(zone);
        break;
    }
    case CompressFace::chosen: {
        toggleAndBadge();
        auto* chip = new FileChip(QFileInfo(*s.filePath).fileName(), s.sizeBytes);
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(rowOf({chip, textButton(QStringLiteral("Change"), reset)}, false));
        break;
    }
    case CompressFace::running:
        bar_ = thinProgressBar(7, QStringLiteral("Compression progress"));
        line_ = textLabel(QString(), t.text.bodySmall, t.mutedText());
        column->addWidget(bar_);
        column->addWidget(line_);
        // The bar and the line are made without values; this gives them the current ones at once
        // instead of at the next change of progress.
        refresh(s);
        break;
    case CompressFace::done: {
        const CompressionJobResult& r = *s.result;
        // Once done, the chip names the written file and its size, not the file that was chosen,
        // and the copy button works on that same output path.
        auto* chip = new FileChip(QFileInfo(r.outputPath).fileName(), r.outputBytes);
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(rowOf({chip, new SaveCopyButton(container_, r.outputPath), textButton(QStringLiteral("Another"), reset)},
                                false));
        break;
    }
    case CompressFace::failed:
        // The same file once more; "Change" on the way there is the reset.
        column->addWidget(rowOf({textButton(QStringLiteral("Try again"), [&notifier] { notifier.runCompression(); }),
                                 textButton(QStringLiteral("Change"), reset)}));
        break;
    }
}

void CompressStepPanel::refresh(const CompressionState& s) {
    if (toggle_) {
        // Passed on even when unchanged, which lets the toggle correct a check that the state did
        // not take up.
        toggle_->setOp(s.op);
        if (auto* badge = findChild<QWidget*>(QStringLiteral("openZlRatioBadge")))
            badge->setVisible(s.op == CompressionOp::compress);
    }
    // fill makes line_ together with bar_, so this one test covers both.
    if (bar_) {
        // While verifying, the bar stands at 0.95 or above: progress of 0.40 shows as 0.95, and
        // 0.97 stays 0.97.
        setBarFraction(bar_, s.status == PipelineRunState::verifying ? std::max(s.progress, 0.95) : s.progress);
        line_->setText(compressProgressText(s));
        line_->setAccessibleName(line_->text());
    }
}

CompressStepSummary::CompressStepSummary(ProviderContainer& container, QWidget* parent) : StateFacePanel(parent) {
    setObjectName(QStringLiteral("compressStepSummary"));
    // The summary only reads the state and calls no notifier, so the container is used here and
    // not kept.
    follow(container, compressionProvider, sameSummaryBody);
}

// Faces without a ticker leave ticker_ null, and there is nothing to update in place on them.
void CompressStepSummary::refresh(const CompressionState& s) {
    // The same ticker carries on from compressing into verifying.
    if (ticker_) ticker_->setLabel(tickerLabel(s.status));
}

void CompressStepSummary::fill(QVBoxLayout* column, const CompressionState& s) {
    const AppTheme& t = currentTheme();
    // The old ticker belongs to the previous body; refresh must not reach it when the new face has
    // none.
    ticker_ = nullptr;
    switch (s.status) {
    case PipelineRunState::idle:
        if (!s.filePath) break;
        if (!s.warnings.isEmpty()) {
            for (const ValidationWarning& w : s.warnings) {
                IconGlyph glyph = icons::solid(0xF05A);  // circle info
                // Information is the starting look; the error and warning severities below replace
                // both glyph and colour, and any other severity keeps this one.
                QColor color = t.colors.accent;
                if (w.severity == WarningSeverity::error) {
                    glyph = icons::solid(0xF06A);
                    color = t.scheme.error;
                } else if (w.severity == WarningSeverity::warning) {
                    glyph = icons::solid(0xF071);
                    color = t.colors.warning;
                }
                auto* row = new QWidget;
                auto* layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(iconLabel(glyph, color, 14), 0, Qt::AlignTop);
                layout->addWidget(wrappedLabel(w.message, 2, t.text.bodySmall, t.scheme.onSurface), 1);
                column->addWidget(row);
            }
        } else {
            // A file without warnings is exactly the idle case in which compressSummaryText gives
            // a ready line, so the text beside the tick is not empty.
            column->addWidget(rowOf({iconLabel(icons::solid(0xF00C), t.colors.success, 14),
                                     textLabel(compressSummaryText(s), t.text.bodyMedium, t.scheme.onSurface)}));
        }
        break;
    case PipelineRunState::running:
    case PipelineRunState::verifying: {
        ticker_ = new ElapsedTicker(t.mutedText(), tickerLabel(s.status));
        column->addWidget(ticker_);
        break;
    }
    case PipelineRunState::done: {
        if (!s.result) break;
        const CompressionJobResult& r = *s.result;
        column->addWidget(new SvgPicture(QStringLiteral("animation_svg/compression_ratio_reveal.svg"), {140, 32}));
        // A copy, so the heavier weight applies to these two sizes and leaves the theme's own
        // style alone.
        TextStyle big = t.text.headlineSmall;
        big.weight = 700;
        auto* in = textLabel(formatBytes(r.inputBytes), big, t.scheme.onSurface);
        auto* out = textLabel(formatBytes(r.outputBytes), big, t.colors.success);
        auto* line = rowOf({in, iconLabel(icons::solid(0xF061), t.mutedText(), 16), out});
        // The arrow on screen is an icon, so the row is given both sizes as one readable text.
        line->setAccessibleName(formatBytes(r.inputBytes) + QStringLiteral(" → ") + formatBytes(r.outputBytes));
        column->addWidget(line);
        auto* chips = new QWidget;
        auto* layout = new QHBoxLayout(chips);
        layout->setContentsMargins(0, 0, 0, 0);
        // The labels depend on the op, which is why sameSummaryBody compares it: a change of op
        // builds these chips anew.
        for (const auto& [label, value] : compressResultFigures(r, s.op)) layout->addWidget(new StatChip(label, value));
        // Takes up the spare width, so the chips stay together at the start of the row.
        layout->addStretch();
        column->addWidget(chips);
        if (s.profileName) {
            // One line cut with an ellipsis, the whole line in its tooltip and accessible name.
            auto* profile = new ElidedLabel(QStringLiteral("Profile: ") + *s.profileName);
            profile->setObjectName(QStringLiteral("compressProfileLine"));
            styleText(profile, t.text.labelSmall, t.mutedText());
            column->addWidget(profile);
        }
        break;
    }
    case PipelineRunState::error: {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // Aligned to the top so that the icon stays beside the first line when the message wraps
        // over several.
        layout->addWidget(iconLabel(icons::solid(0xF06A), t.scheme.error), 0, Qt::AlignTop);
        // The whole sentence, wrapped: it says what to do.
        auto* text = new WrappingLabel(compressSummaryText(s));
        styleText(text, t.text.bodyMedium, t.scheme.error);
        text->setAccessibleName(text->text());
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setObjectName(QStringLiteral("compressError"));
        layout->addWidget(text, 1);
        column->addWidget(row);
        break;
    }
    }
}

}  // namespace fenwa
