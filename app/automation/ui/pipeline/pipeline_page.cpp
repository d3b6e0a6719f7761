/*
 * Builds the Pipeline page as a scrolling column of convert, compress and upload cards, with a run
 * bar fixed below it. Changes in the watched providers, the page session or the theme lead to
 * PipelinePage::refresh, which condenses the three step states into a PipelinePageView and hands
 * faces, connector offers and run bar inputs to the child widgets. The taps handled here write to
 * the notifiers or the session and not to the cards, so what is drawn follows from state. The
 * intro and summary slots get their input on every refresh and filter out repeats themselves,
 * while the cards are skipped when the view and their expansion are unchanged.
 */
#include "automation/ui/pipeline/pipeline_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "automation/pipeline_notifier.h"
#include "automation/ui/pipeline/cloud_step_panel.h"
#include "automation/ui/pipeline/pipeline_run_bar.h"
#include "automation/ui/pipeline/pipeline_step_card.h"
#include "automation/ui/stage_colors.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "cloud/ui/upload_status_line.h"
#include "compression/compression_notifier.h"
#include "compression/ui/compress_card.h"
#include "conversion/ui/convert_panels.h"
#include "core/later_turn.h"
#include "model/navigation_state.h"
#include "model/settings_notifiers.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/animations.h"
#include "widgets/formatters.h"
#include "widgets/screen_parts.h"
#include "widgets/scroll_page.h"

namespace fenwa {

namespace {

constexpr int kIntroGap = 14;  // between the intro card and the first step card

// The cast truncates toward zero, so 1900 µs counts as 1 ms.
qint64 wholeMs(std::chrono::microseconds d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

// Computed from its three arguments alone, with no provider read. No progress figure is copied in,
// so two states that differ only in progress give equal views, which is what refresh relies on to
// skip the cards.
PipelinePageView pipelinePageView(const ConversionState& conv, const CompressionState& comp, const CloudState& cloud) {
    PipelinePageView v;
    v.hasConversion = conv.sourcePath.has_value();
    v.conversionRunnable = hasRunnableSource(conv);
    v.conversionRunning = conv.status == ConversionRunState::running;
    v.conversionDone = conv.status == ConversionRunState::done;
    v.hasConversionResult = conv.result.has_value();
    v.conversionStatus = conv.status;
    v.conversionOp = conv.op;
    v.hasCompression = comp.filePath.has_value();
    v.compressionRunning = comp.status == PipelineRunState::running;
    v.compressionDone = comp.status == PipelineRunState::done;
    v.hasCompressionResult = comp.result.has_value();
    v.compressionStatus = comp.status;
    v.compressionOp = comp.op;
    v.hasUpload = cloud.sourcePath.has_value();
    v.uploading = cloud.status == CloudUploadState::uploading;
    v.uploadDone = cloud.status == CloudUploadState::done;
    v.uploadStatus = cloud.status;
    v.provider = cloud.selectedProvider;
    v.configuredProviders = cloud.configuredProviders;

    const bool cloudConfigured = !cloud.configuredProviders.empty();
    // Needs every step to be both idle and without a source, so a finished step whose source has
    // been cleared still counts as content.
    v.pageEmpty = v.conversionStatus == ConversionRunState::idle && !v.hasConversion &&
                  v.compressionStatus == PipelineRunState::idle && !v.hasCompression &&
                  v.uploadStatus == CloudUploadState::idle && !v.hasUpload;
    // Withdrawn as soon as compression has a file, so piping cannot replace a file that was
    // already picked.
    v.offerPipeToCompression = v.conversionDone && v.hasConversionResult && !v.hasCompression && !v.compressionRunning;
    v.offerPipeToCloudFromCompression =
        cloudConfigured && v.compressionDone && v.hasCompressionResult && !v.hasUpload && !v.uploading;
    // Can hold together with the offer above: with both steps done, a compression file present and
    // no upload source, both are true, and pipeToCloud then prefers the compressed output. It
    // gives way only while the conversion can still be piped to compression.
    v.offerPipeToCloudFromConversion = cloudConfigured && v.conversionDone && v.hasConversionResult && !v.hasUpload &&
                                       !v.uploading && !v.offerPipeToCompression;
    v.firstConnectorLit = v.conversionDone && (v.hasCompression || v.compressionDone);
    v.secondConnectorLit = v.compressionDone && v.hasUpload;
    // Looser than pipelineSummaryContent: one finished step is enough here, while the content
    // needs both conversion and compression done. After a lone compression this is true and the
    // content is still empty.
    v.showSummary = v.conversionDone || v.compressionDone || v.uploadDone;
    return v;
}

// Returns nothing while the chain runs or until conversion and compression are both done with
// results. The upload is optional and adds a third stage only when it is done.
std::optional<PipelineSummaryContent> pipelineSummaryContent(bool chainRunning, const ConversionState& conv,
                                                             const CompressionState& comp, const CloudState& cloud) {
    if (chainRunning) return std::nullopt;
    if (conv.status != ConversionRunState::done || comp.status != PipelineRunState::done || !conv.result || !comp.result)
        return std::nullopt;
    const ConversionResult& c = *conv.result;
    const CompressionJobResult& z = *comp.result;
    const QString src = c.sourceFormat.toUpper(), tgt = c.targetFormat.toUpper();
    PipelineSummaryContent s;
    // The ratio spans both steps, from the conversion's input to the compression's output: 1000
    // bytes converted to 800 and compressed to 200 gives 1000 / 200 = 5.0. A zero on either side
    // gives 0.0, which avoids dividing by zero.
    s.ratio = c.inputBytes == 0 || z.outputBytes == 0 ? 0.0 : double(c.inputBytes) / double(z.outputBytes);
    s.stages.push_back({QStringLiteral("CONVERT"), src + QStringLiteral(" → ") + tgt,
                        formatBytes(c.inputBytes) + QStringLiteral(" → ") + formatBytes(c.outputBytes), c.duration,
                        std::nullopt, convertStageColor()});
    s.stages.push_back({QStringLiteral("COMPRESS"), QString::number(z.ratio, 'f', 1) + QStringLiteral("×"),
                        formatBytes(z.inputBytes) + QStringLiteral(" → ") + formatBytes(z.outputBytes), z.elapsed,
                        std::nullopt, compressStageColor()});
    const bool uploaded = cloud.status == CloudUploadState::done;
    if (uploaded) {
        // The status can be done with no result stored. The stage then shows a dash and has no
        // duration, so it adds nothing to the total.
        const std::optional<UploadResult>& u = cloud.result;
        s.stages.push_back({QStringLiteral("CLOUD"), u ? QStringLiteral("Uploaded") : QStringLiteral("—"),
                            u ? u->remotePath : QString(),
                            u ? std::optional(u->duration) : std::nullopt,
                            u ? std::optional(u->remotePath) : std::nullopt, cloudStageColor()});
    }
    // For csv to json this reads "CSV → JSON → .zl", with "→ ☁" appended once uploaded.
    s.flow = src + QStringLiteral(" → ") + tgt + (uploaded ? QStringLiteral(" → .zl → ☁") : QStringLiteral(" → .zl"));
    // Each stage is truncated before adding, so two stages of 1900 µs total 2 ms and not 3. Time
    // spent between stages is not counted.
    for (const StageSummary& stage : s.stages)
        if (stage.duration) s.totalMs += wholeMs(*stage.duration);
    return s;
}

// The initializer names a single field, so the published state holds the defaults in its other
// fields and not their current values. The same goes for the two toggles below.
void PipelinePageSession::toggleConvert() { publish({.convertExpanded = !state().convertExpanded}); }

void PipelinePageSession::toggleCompress() { publish({.compressExpanded = !state().compressExpanded}); }

void PipelinePageSession::toggleCloud() { publish({.cloudExpanded = !state().cloudExpanded}); }

// ---- intro

PipelineIntroCard::PipelineIntroCard(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pipelineIntroCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 10, 14);
    row->setSpacing(12);
    info_ = new QLabel;
    row->addWidget(info_, 0, Qt::AlignTop);
    auto* text = new QWidget;
    auto* column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    title_ = new QLabel(QStringLiteral("Convert. Compress. Ship to cloud."));
    line_ = new QLabel(QStringLiteral("Processing stays on-device. Cloud upload is opt-in and uses your own credentials."));
    line_->setWordWrap(true);
    column->addWidget(title_);
    column->addWidget(line_);
    // The container is captured by reference here and in the close button's handler, so it must
    // outlive the card.
    auto* how = textButton(QStringLiteral("How it works"), [&container] { openHelpSection(container); });
    column->addWidget(how, 0, Qt::AlignLeft);
    row->addWidget(text, 1);
    close_ = new QToolButton;
    close_->setToolTip(QStringLiteral("Don't show again"));
    close_->setAccessibleName(QStringLiteral("Don't show again"));
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this,
            [&container] { container.notifier(pipelineHintDismissedProvider).dismiss(); });
    row->addWidget(close_, 0, Qt::AlignTop);
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &PipelineIntroCard::restyle);
}

// Runs once at construction and again on each theme change, because the pixmap, icon and text
// styles are fixed values that do not follow the theme by themselves.
void PipelineIntroCard::restyle() {
    const AppTheme& t = currentTheme();
    info_->setPixmap(iconPixmap(icons::solid(0xF05A), 18, t.colors.accent, devicePixelRatioF()));
    TextStyle title = t.text.titleSmall;
    title.weight = 600;
    styleText(title_, title, t.scheme.onSurface);
    styleText(line_, t.text.bodySmall, t.mutedText());
    close_->setIcon(makeIcon(icons::solid(0xF00D), 13, t.mutedText()));
    // The background is painted from the current theme in paintEvent, so it needs a repaint of its
    // own.
    update();
}

void PipelineIntroCard::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(t.colors.accent, 0.30), 1));
    p.setBrush(withAlpha(t.colors.accent, t.dark ? 0.10 : 0.06));
    // The half-pixel inset centres the 1 px outline inside the widget: at width 100 the path runs
    // from 0.5 to 99.5 and the stroke covers whole pixels instead of being clipped at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Wraps the intro card so it can slide open and shut: the slot's fixed height is animated while
// the card inside keeps its full size. It starts closed, at height 0 with the card hidden.
PipelineIntroSlot::PipelineIntroSlot(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), card_(new PipelineIntroCard(container, this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(0);
    card_->hide();
    anim_.setDuration(400);
    anim_.setEasingCurve(easeInOutCurve());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFixedHeight(v.toInt()); });
    // Fires after opening as well as closing, so the card is hidden only if it is still unwanted.
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        if (!wanted_) card_->hide();
    });
}

// Card height plus the gap below it, so a card 90 high gives a slot of 104. The width floor of 320
// keeps a slot that has not been laid out yet from measuring the text wrapped into a sliver.
// heightForWidth is negative when the layout does not depend on width, hence the fallback to the
// size hint.
int PipelineIntroSlot::fullHeight() const {
    const int w = std::max(width(), 320);
    const int h = card_->heightForWidth(w);
    return (h > 0 ? h : card_->sizeHint().height()) + kIntroGap;
}

void PipelineIntroSlot::setWanted(bool wanted) {
    // refresh calls this on every state change, so a repeated value must not restart the
    // animation. A repeated true still goes on if the card is hidden.
    if (wanted == wanted_ && (!wanted || card_->isVisibleTo(this))) return;
    wanted_ = wanted;
    if (wanted) card_->show();
    // Anchored at the top: the card keeps its place while the slot's height changes.
    card_->setGeometry(0, 0, std::max(width(), 320), fullHeight() - kIntroGap);
    animateTo(wanted ? fullHeight() : 0);
}

void PipelineIntroSlot::resizeEvent(QResizeEvent*) {
    card_->setGeometry(0, 0, width(), fullHeight() - kIntroGap);
    // A new width can rewrap the text and change the needed height. While the animation runs, the
    // height belongs to it. Setting the height brings another resize event, which ends here
    // because the heights then match.
    if (wanted_ && anim_.state() != QAbstractAnimation::Running && height() != fullHeight()) setFixedHeight(fullHeight());
}

void PipelineIntroSlot::animateTo(int target) {
    // Stopping first lets a reversal halfway start from the current height instead of jumping to
    // an end.
    anim_.stop();
    if (reducedMotion() || !isVisible()) {
        setFixedHeight(target);
        // No animation runs on this path, so its finished handler never gets to hide the card.
        if (!wanted_) card_->hide();
        return;
    }
    anim_.setStartValue(height());
    anim_.setEndValue(target);
    anim_.start();
}

// ---- summary slot

PipelineSummarySlot::PipelineSummarySlot(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
}

namespace {

// The same run's summary, whatever the colours of the theme it is drawn in.
bool sameRun(const std::optional<PipelineSummaryContent>& a, const std::optional<PipelineSummaryContent>& b) {
    // Two empty summaries are the same run; an empty and a filled one are not.
    if (!a || !b) return !a && !b;
    if (a->flow != b->flow || a->ratio != b->ratio || a->totalMs != b->totalMs || a->stages.size() != b->stages.size())
        return false;
    for (size_t i = 0; i < a->stages.size(); ++i) {
        StageSummary x = a->stages[i];
        // Copying the other side's colour leaves the comparison below to judge the remaining
        // fields.
        x.color = b->stages[i].color;
        if (!(x == b->stages[i])) return false;
    }
    return true;
}

PipelineSummaryCard::Input cardInputOf(const PipelineSummaryContent& c) {
    return {.flow = c.flow,
            .ratio = c.ratio,
            .stages = QList<StageSummary>(c.stages.begin(), c.stages.end()),
            .totalMs = c.totalMs};
}

}  // namespace

// Tells three cases apart: equal content does nothing, a change of colours alone updates the card
// in place, and anything else, including none, rebuilds it.
void PipelineSummarySlot::setContent(const std::optional<PipelineSummaryContent>& content) {
    if (content == content_) return;
    const bool sameSummary = sameRun(content, content_);
    content_ = content;
    if (sameSummary) {
        // The content cannot be empty here, since two empty values compare equal and return above.
        // The card may be missing if it was dismissed, and a theme change must not bring it back.
        if (card_) card_->setInput(cardInputOf(*content_));
        return;
    }
    // The dismissal lasts for one run. Starting the chain again passes through empty content,
    // which clears it, so even a run with identical figures shows its card.
    dismissed_ = false;
    rebuild();
}

void PipelineSummarySlot::dismiss() {
    dismissed_ = true;
    rebuild();
}

void PipelineSummarySlot::rebuild() {
    if (card_) {
        // Hidden at once so the layout stops giving it room, since deleteLater keeps the object
        // alive until control returns to the event loop.
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
    if (!content_ || dismissed_) return;
    // Dismissed a turn later: the tap is still being delivered to the card.
    card_ = new PipelineSummaryCard(cardInputOf(*content_), [this] { inLaterTurn(this, [this] { dismiss(); }); },
                                    this);
    column_->addWidget(card_);
    card_->show();
}

// ---- page

PipelinePage::PipelinePage(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), session_(new PipelinePageSession(this)) {
    setObjectName(QStringLiteral("pipelinePage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Every part is built inside its final parent: a built subtree added later would be styled again.
    auto* scroll = new ScrollPage(720, QMargins(24, 20, 24, 24), this);
    QVBoxLayout* column = scroll->column();
    QWidget* inner = column->parentWidget();
    column->setSpacing(0);

    intro_ = new PipelineIntroSlot(container_, inner);
    column->addWidget(intro_);

    convert_ = new PipelineStepCard(1, [this] { session_->toggleConvert(); }, inner);
    auto* convertSetup = new ConvertInputPanel(container_, convert_->body());
    convert_->setParts(convertSetup, new ConvertResultPanel(container_, convert_->body()));
    column->addWidget(convert_);
    first_ = new StepConnector([this] { pipeToCompression(); }, inner);
    column->addWidget(first_);

    compress_ = new PipelineStepCard(2, [this] { session_->toggleCompress(); }, inner);
    auto* compressSetup = new CompressStepPanel(container_, compress_->body());
    compress_->setParts(compressSetup, new CompressStepSummary(container_, compress_->body()));
    column->addWidget(compress_);
    second_ = new StepConnector([this] { pipeToCloud(); }, inner);
    column->addWidget(second_);

    cloud_ = new PipelineStepCard(3, [this] { session_->toggleCloud(); }, inner);
    auto* cloudSetup = new CloudStepPanel(container_, cloud_->body());
    cloud_->setParts(cloudSetup, new UploadStatusLine(container_, cloud_->body()));
    column->addWidget(cloud_);

    // A widget of its own, not layout spacing, so that refresh can hide the gap.
    summaryGap_ = new QWidget(inner);
    summaryGap_->setFixedHeight(16);
    column->addWidget(summaryGap_);
    summary_ = new PipelineSummarySlot(inner);
    column->addWidget(summary_);
    column->addStretch(1);
    outer->addWidget(scroll, 1);

    // Added to the outer layout and not the scrolled column, so it stays in place while the steps
    // scroll.
    bar_ = new PipelineRunBar(container_, this);
    outer->addWidget(bar_);

    auto changed = [this](const auto&) { refresh(); };
    watch(this, container_, conversionProvider, changed);
    watch(this, container_, compressionProvider, changed);
    watch(this, container_, cloudNotifierProvider, changed);
    watch(this, container_, pipelineProvider, changed);
    watch(this, container_, pipelineHintDismissedProvider, changed);
    watch(this, *session_, changed);
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
        // The view holds no colours, so without this reset a theme change would look like no
        // change and could stop at refresh's early return.
        shown_ = false;
        refresh();
    });
    refresh();
}

// Also records the view that the two pipe handlers check later, so an offer is judged by what was
// last shown.
void PipelinePage::refresh() {
    const ConversionState& conv = container_.read(conversionProvider);
    const CompressionState& comp = container_.read(compressionProvider);
    const CloudState& cloud = container_.read(cloudNotifierProvider);
    // Progress replaces the step states many times a second; only a changed view reaches the cards.
    const PipelinePageView v = pipelinePageView(conv, comp, cloud);
    const PipelinePageState& open = session_->state();
    const bool chainRunning = container_.read(pipelineProvider).isRunning();
    intro_->setWanted(v.pageEmpty && !container_.read(pipelineHintDismissedProvider));
    summaryGap_->setVisible(v.showSummary);
    // Must come before the early return below: sizes, durations and the chain's running flag are
    // not in the view, so the summary can change while the view stays equal.
    summary_->setContent(v.showSummary ? pipelineSummaryContent(chainRunning, conv, comp, cloud) : std::nullopt);

    // Compared before view_ is overwritten. On the first refresh and after a theme change shown_
    // is false, which forces the cards to be set.
    const bool sameView = shown_ && v == view_;
    view_ = v;
    shown_ = true;
    // The operation tag is left out until there is a source or a finished run, because the state
    // holds an operation even when nothing has been picked.
    const PipelineStepCard::Face convertFace{
        v.conversionDone ? QStringLiteral("Converted") : QStringLiteral("Convert"), convertStageColor(),
        conversionSlotState(v.conversionStatus, v.hasConversion), open.convertExpanded,
        v.hasConversion || v.conversionDone ? std::optional(label(v.conversionOp)) : std::nullopt};
    // The title names both directions until the step is done, then only the one that was run.
    const QString compressTitle = !v.compressionDone ? QStringLiteral("Compress / Decompress")
                                  : v.compressionOp == CompressionOp::decompress ? QStringLiteral("Decompressed")
                                                                                 : QStringLiteral("Compressed");
    const PipelineStepCard::Face compressFace{
        compressTitle, compressStageColor(), compressionSlotState(v.compressionStatus, v.hasCompression),
        open.compressExpanded,
        v.hasCompression || v.compressionDone
            ? std::optional(v.compressionOp == CompressionOp::decompress ? QStringLiteral("decompress")
                                                                         : QStringLiteral("compress"))
            : std::nullopt};
    const PipelineStepCard::Face cloudFace{
        v.uploadDone ? QStringLiteral("Uploaded") : QStringLiteral("Cloud Upload"), cloudStageColor(),
        uploadSlotState(v.uploadStatus, v.hasUpload), open.cloudExpanded,
        v.provider ? std::optional(label(*v.provider)) : std::nullopt};
    // Expansion lives in the session and not in the view, so it is compared with the faces the
    // cards already have. Progress alone leaves all of this equal and stops here, while toggling a
    // card gets through.
    if (sameView && convertFace.expanded == convert_->face().expanded && compressFace.expanded == compress_->face().expanded &&
        cloudFace.expanded == cloud_->face().expanded && convertFace.colour == convert_->face().colour)
        return;
    convert_->setFace(convertFace);
    compress_->setFace(compressFace);
    cloud_->setFace(cloudFace);
    first_->setFace(v.firstConnectorLit,
                    v.offerPipeToCompression ? std::optional(QStringLiteral("Pipe to Compression")) : std::nullopt);
    second_->setFace(v.secondConnectorLit, v.offerPipeToCloudFromCompression || v.offerPipeToCloudFromConversion
                                               ? std::optional(QStringLiteral("Pipe to Cloud"))
                                               : std::nullopt);
    // Built from the view alone, so skipping it when the view is unchanged loses nothing.
    bar_->setInputs({v.conversionRunnable, v.conversionRunning, v.hasCompression, v.compressionRunning, v.hasUpload,
                     v.uploading, v.configuredProviders});
}

void PipelinePage::pipeToCompression() {
    const ConversionState& conv = container_.read(conversionProvider);
    // The offer comes from the last refresh while the result is read now, so the result is checked
    // again before it is dereferenced.
    if (!view_.offerPipeToCompression || !conv.result) return;
    container_.notifier(compressionProvider).selectFile(conv.result->outputPath);
}

void PipelinePage::pipeToCloud() {
    const CompressionState& comp = container_.read(compressionProvider);
    const ConversionState& conv = container_.read(conversionProvider);
    CloudNotifier& cloud = container_.notifier(cloudNotifierProvider);
    // The compressed output wins when both offers hold. The conversion's output is sent when
    // compression has nothing to offer, for example while a file is picked there but has not been
    // run.
    if (view_.offerPipeToCloudFromCompression && comp.result) cloud.setSource(comp.result->outputPath);
    else if (view_.offerPipeToCloudFromConversion && conv.result) cloud.setSource(conv.result->outputPath);
}

}  // namespace fenwa
