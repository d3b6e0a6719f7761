/*
 * Works out what the bar shows in one pure function, runBarFace, and applies the result to the
 * widgets in refresh(). The page's flags arrive through setInputs and the rest is read from the
 * providers; a change in a watched provider, like a theme change, runs the whole of refresh()
 * again rather than patching one control. Taps and clicks change nothing here directly: they call
 * a notifier, and the new state comes back through the watches. Within refresh() the order
 * matters, since the keyboard focus has to be moved before controls are hidden or disabled.
 */
#include "automation/ui/pipeline/pipeline_run_bar.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

#include <cmath>

#include "automation/ui/pipeline/cloud_step_panel.h"
#include "automation/ui/stage_colors.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/ui/cloud_provider_picker.h"
#include "compression/compression_notifier.h"
#include "conversion/conversion_notifier.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/control_accessible.h"
#include "widgets/floating_message.h"
#include "widgets/screen_parts.h"
#include "widgets/status_ring.h"

namespace fenwa {

namespace {

const QColor kDarkText(0x1A, 0x1A, 0x1F);

QFont chipFont() { return appFont(textFontFamily(), 11, 700, 0.5); }

// Turns a gamma-encoded sRGB channel into linear light, as relative luminance needs. It expects 0
// to 1, which redF() and its siblings give, not 0 to 255. Near black the curve is a straight line,
// elsewhere a power: 0.5 becomes about 0.21.
double linearChannel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

// The upload step is taken from the configured default destination, not from hasUpload, so an
// upload source with no other step is answered first. A conversion with the compress switch on and
// no destination gives "Convert  →  Compress". The switch counts only together with a conversion,
// as it has nothing to pass on without one.
QString pipelineRunLabel(bool hasConversion, bool hasCompression, bool hasUpload, bool pipeToCompression,
                         bool defaultConfigured) {
    if (!hasConversion && !hasCompression && hasUpload) return QStringLiteral("Upload");
    QStringList steps;
    if (hasConversion) steps << QStringLiteral("Convert");
    if (hasCompression || (hasConversion && pipeToCompression)) steps << QStringLiteral("Compress");
    if (defaultConfigured) steps << QStringLiteral("Upload");
    return steps.join(QStringLiteral("  →  "));
}

bool defaultCloudConfigured(const AppSettings& settings, const std::set<CloudProviderType>& configured) {
    // The optional is tested before it is dereferenced. A default whose provider is missing from
    // the configured set counts as no destination.
    return settings.defaultCloud && configured.contains(*settings.defaultCloud);
}

QColor runButtonForeground(const QColor& accent) {
    // The weights add up to 1, so the result stays within 0 to 1. Pure green gives 0.7152 and gets
    // dark text; pure red gives 0.2126 and gets white, as does a middle grey at about 0.22.
    const double luminance = 0.2126 * linearChannel(accent.redF()) + 0.7152 * linearChannel(accent.greenF()) +
                             0.0722 * linearChannel(accent.blueF());
    return luminance > 0.3 ? kDarkText : QColor(Qt::white);
}

RunBarFace runBarFace(const RunBarInputs& in, const OrchState& orch, const AppSettings& settings, bool pipe,
                      bool anyStepDone, const std::optional<ActiveOperation>& active) {
    RunBarFace f;
    f.somethingToRun = in.hasConversion || in.hasCompression || in.hasUpload;
    // A step started on its own counts as busy too, not only one the chain runs.
    f.busy = in.conversionRunning || in.compressionRunning || in.uploading || orch.isRunning();
    // Busy wins over done: with the conversion done and the compression still running, the bar is
    // not finished and "Start Fresh" stays hidden.
    f.finished = anyStepDone && !f.busy;
    // True for a compression source of its own or for the switch alone; the chip and both arrows
    // follow it.
    f.compressPlanned = in.hasCompression || pipe;
    f.defaultConfigured = defaultCloudConfigured(settings, in.configuredProviders);
    if (f.busy) {
        switch (orch.step) {
        case OrchStep::converting: f.runText = QStringLiteral("Converting…"); break;
        case OrchStep::compressing: f.runText = QStringLiteral("Compressing…"); break;
        case OrchStep::uploading: f.runText = QStringLiteral("Uploading…"); break;
        // Reached when a step runs outside the chain, so that orch.step names none of the three.
        default: f.runText = QStringLiteral("Running…"); break;
        }
    } else {
        f.runText = pipelineRunLabel(in.hasConversion, in.hasCompression, in.hasUpload, pipe, f.defaultConfigured);
        // The label is empty when no step has a source and no destination is configured; the
        // button still needs a text.
        if (f.runText.isEmpty()) f.runText = QStringLiteral("Run Pipeline");
    }
    // A missing message and an empty one both get the general text, so the banner is not shown
    // blank.
    if (orch.step == OrchStep::error)
        f.error = orch.error && !orch.error->isEmpty() ? *orch.error : QStringLiteral("Pipeline failed.");
    // An upload alone takes no marker; a conversion or compression waits for it.
    if (active && !f.busy && (in.hasConversion || in.hasCompression)) f.blocked = refusalText(*active);
    // An error does not disable the button, so a failed run can be started again while its banner
    // is still up.
    f.runEnabled = f.somethingToRun && !f.busy && !f.blocked;
    return f;
}

// ---- stage chip

StageChip::StageChip(QString label, QWidget* parent) : TapControl(parent), label_(std::move(label)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Always a check box, checked while the stage is planned; one that cannot be tapped now is
    // reported unavailable.
    setAccessibleControl(this, {.role = [] { return QAccessible::CheckBox; },
                                .press = [this] { tap(); },
                                .selected = [this] { return active_; },
                                .enabled = [this] { return tappable(); },
                                .onlyWhenNamed = true,
                                .leaf = true});
    setAccessibleName(label_);
    // Tappability is checked again at the moment of the tap, because the accessible press calls
    // tap() whatever the chip's state is.
    onTap = [this] {
        if (tappable() && onTapWhenAllowed) onTapWhenAllowed();
    };
    painter = [this](QPainter& p, const QRectF& r) { paintChip(p, r); };
    anim_.setDuration(120);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        mix_ = v.toDouble();
        update();
    });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, qOverload<>(&QWidget::update));
}

// The parameter `tappable` hides the method of that name, hence this->tappable(), which also asks
// for a callback. The convert chip has none, so it can never be tapped whatever is passed here.
void StageChip::setFace(bool active, bool fixedDot, const QColor& colour, bool tappable) {
    // A default QColor is invalid, which marks the first call. The chip then takes its final look
    // at once instead of animating from inactive.
    const bool first = !colour_.isValid();
    const bool changed = active != active_;
    // Has to be read before tappable_ is overwritten below, or the change could not be detected.
    const bool wasTappable = this->tappable();
    active_ = active;
    dot_ = fixedDot;
    colour_ = colour;
    tappable_ = tappable;
    setCursor(this->tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(this->tappable() ? Qt::TabFocus : Qt::NoFocus);
    if (first) mix_ = active ? 1 : 0;
    else if (changed) animateValue(anim_, mix_, active ? 1.0 : 0.0, this);
    if (changed || wasTappable != this->tappable()) {
        // The bits say which states changed, not what they are now: `checked` is set when the chip
        // goes inactive as well. The new values are read through the callbacks given in the
        // constructor.
        QAccessible::State state;
        state.checked = changed;
        state.disabled = wasTappable != this->tappable();
        notifyAccessibleState(this, state);
    }
    // The dot adds 10 pixels to sizeHint(), so the layout has to ask for the size again.
    updateGeometry();
    update();
}

QSize StageChip::sizeHint() const {
    const int text = QFontMetrics(chipFont()).horizontalAdvance(label_);
    // 10 pixels of padding on each side, and 10 more for the dot: 5 for the dot itself and 5 for
    // the gap after it. paintChip steps by the same amounts, so the two must change together.
    return {text + 20 + (dot_ ? 10 : 0), 24};
}

void StageChip::paintChip(QPainter& p, const QRectF& r) const {
    const AppTheme& t = currentTheme();
    // The inset is half the widest border, 1.5 pixels when fully active, so the stroke is not cut
    // off at the widget's edge.
    const QRectF box = r.adjusted(0.75, 0.75, -0.75, -0.75);
    const QColor activeFill = withAlpha(colour_, 0.12), idleFill = t.scheme.surfaceContainerHigh;
    const QColor activeBorder = withAlpha(colour_, 0.5), idleBorder = withAlpha(t.scheme.outline, 0.5);
    const QColor activeText = colour_, idleText = withAlpha(t.mutedText(), 0.3);
    p.setPen(QPen(lerpColor(idleBorder, activeBorder, mix_), 1 + 0.5 * mix_));
    p.setBrush(lerpColor(idleFill, activeFill, mix_));
    p.drawRoundedRect(box, 7, 7);
    double x = box.left() + 10;
    if (dot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(colour_, 0.7));
        p.drawEllipse(QRectF(x, box.center().y() - 2.5, 5, 5));
        x += 10;
    }
    p.setFont(chipFont());
    p.setPen(lerpColor(idleText, activeText, mix_));
    p.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

// ---- arrow

StageArrow::StageArrow(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 20);
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, qOverload<>(&QWidget::update));
}

void StageArrow::setLit(bool lit) {
    lit_ = lit;
    update();
}

void StageArrow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(appFont(textFontFamily(), 11, 400));
    p.setPen(withAlpha(currentTheme().mutedText(), lit_ ? 0.40 : 0.18));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("→"));
}

// ---- run button

PipelineRunButton::PipelineRunButton(QWidget* parent) : QPushButton(parent), ring_(new StatusRing(14, 1.8, QColor(), this)) {
    setObjectName(QStringLiteral("pipelineRunButton"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(38);
    ring_->hide();
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &PipelineRunButton::restyle);
}

// Only a change of busy needs a restyle: the icon, the ring and the left padding depend on it.
// Plain enabling and disabling is covered by the :disabled rule.
void PipelineRunButton::setFace(const QString& text, bool busy, bool enabled) {
    const bool changed = busy != busy_;
    busy_ = busy;
    setText(text);
    setEnabled(enabled);
    if (changed) restyle();
}

void PipelineRunButton::restyle() {
    const AppTheme& t = currentTheme();
    const QColor fg = runButtonForeground(t.colors.accent);
    ring_->setColor(fg);
    ring_->setVisible(busy_);
    // The ring is 14 wide and starts at 16, so it ends at 30. The busy padding of 38 below leaves
    // 8 pixels before the text.
    ring_->move(16, (sizeHint().height() - 14) / 2);
    setIcon(busy_ ? QIcon() : makeIcon(icons::solid(0xF04B), 13, fg));
    // While busy the ring sits where the icon would be; the filled look stays.
    setStyleSheet(QStringLiteral("QPushButton#pipelineRunButton { background: %1; color: %2; border: none; "
                                 "border-radius: 10px; padding: 8px 20px 8px %5px; %3 }"
                                 "QPushButton#pipelineRunButton:disabled { background: %4; color: %2; }"
                                 "QPushButton#pipelineRunButton:focus { border: 2px solid %6; }")
                      .arg(cssColor(t.colors.accent), cssColor(fg), fontCss(textFontFamily(), 13, 600),
                           cssColor(withAlpha(t.colors.accent, busy_ ? 0.85 : 0.45)))
                      .arg(busy_ ? 38 : 18)
                      .arg(cssColor(withAlpha(t.scheme.onSurface, 0.6))));
}

// ---- bar

PipelineRunBar::PipelineRunBar(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("pipelineRunBar"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // object names here and below are what the selectors in restyle() match.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 10, 24, 12);
    column->setSpacing(8);

    banner_ = new QWidget;
    banner_->setObjectName(QStringLiteral("pipelineErrorBanner"));
    banner_->setAttribute(Qt::WA_StyledBackground);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(12, 6, 6, 6);
    bannerText_ = new QLabel;
    bannerText_->setWordWrap(true);
    // Messages are shown as they are, so angle brackets in an error are not read as markup.
    bannerText_->setTextFormat(Qt::PlainText);
    // Resets the chain only, leaving the three steps and their sources alone. The banner goes when
    // the watch on pipelineProvider brings the cleared error back.
    auto* dismiss = textButton(QStringLiteral("Dismiss"), [this] { container_.notifier(pipelineProvider).reset(); });
    bannerRow->addWidget(bannerText_, 1);
    bannerRow->addWidget(dismiss, 0, Qt::AlignVCenter);
    column->addWidget(banner_);

    // The row has no parent yet; its widgets become children of the bar when addLayout attaches it
    // below. That has to happen before they are made visible, since a parentless widget would open
    // as a window of its own.
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    stages_ = new QWidget;
    auto* stageRow = new QHBoxLayout(stages_);
    stageRow->setContentsMargins(0, 0, 0, 0);
    stageRow->setSpacing(6);
    convert_ = new StageChip(QStringLiteral("CONVERT"));
    convertArrow_ = new StageArrow;
    compress_ = new StageChip(QStringLiteral("COMPRESS"));
    // Flips only the shared switch. The chip's look changes when the watch on that provider calls
    // refresh().
    compress_->onTapWhenAllowed = [this] { container_.notifier(pipeToCompressionProvider).toggle(); };
    compressArrow_ = new StageArrow;
    picker_ = new CloudProviderPicker(container_, {}, [this](std::optional<CloudProviderType> provider) {
        chooseCloudDestination(container_, this, provider);
    });
    picker_->setMinimumWidth(150);  // "No upload" and the longer labels stay whole
    stageRow->addWidget(convert_);
    stageRow->addWidget(convertArrow_);
    stageRow->addWidget(compress_);
    stageRow->addWidget(compressArrow_);
    stageRow->addWidget(picker_);
    row->addWidget(stages_);
    divider_ = new QFrame;
    divider_->setObjectName(QStringLiteral("runBarDivider"));
    divider_->setFixedSize(1, 20);
    row->addWidget(divider_);
    blocked_ = new QLabel;
    blocked_->setObjectName(QStringLiteral("runBlockedLine"));
    blocked_->setTextFormat(Qt::PlainText);
    blocked_->setWordWrap(true);  // a narrow window wraps it rather than squeezing the stages
    row->addWidget(blocked_);
    run_ = new PipelineRunButton;
    connect(run_, &QPushButton::clicked, this, [this] { container_.notifier(pipelineProvider).runPipeline(); });
    // A disabled button shows no tooltip of its own: the holder around it carries the text.
    runHolder_ = new QWidget;
    auto* holderRow = new QHBoxLayout(runHolder_);
    holderRow->setContentsMargins(0, 0, 0, 0);
    holderRow->addWidget(run_);
    row->addWidget(runHolder_);
    fresh_ = new QPushButton(QStringLiteral("Start Fresh"));
    fresh_->setObjectName(QStringLiteral("startFreshButton"));
    fresh_->setCursor(Qt::PointingHandCursor);
    connect(fresh_, &QPushButton::clicked, this, &PipelineRunBar::startFresh);
    row->addWidget(fresh_);
    column->addLayout(row);

    // The new value is ignored: refresh() reads every provider again, so the face is not built
    // from a mix of old and new state.
    auto changed = [this](const auto&) { refresh(); };
    watch(this, container_, pipelineProvider, changed);
    watch(this, container_, appSettingsProvider, changed);
    watch(this, container_, pipeToCompressionProvider, changed);
    watch(this, container_, conversionProvider, changed);
    watch(this, container_, compressionProvider, changed);
    watch(this, container_, cloudNotifierProvider, changed);
    watch(this, container_, activeOperationProvider, changed);
    restyle();
    // Style sheets alone are not enough: the compress chip is handed the accent colour in
    // refresh(), and would keep the old one.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
        restyle();
        refresh();
    });
}

void PipelineRunBar::setInputs(const RunBarInputs& inputs) {
    inputs_ = inputs;
    refresh();
}

// With no step left at done, the bar is no longer finished, and refresh() puts the run button back
// in place of this one.
void PipelineRunBar::startFresh() {
    container_.notifier(conversionProvider).reset();
    container_.notifier(compressionProvider).reset();
    container_.notifier(cloudNotifierProvider).resetAll();
    container_.notifier(pipelineProvider).reset();
}

void PipelineRunBar::refresh() {
    const AppSettings& settings = container_.read(appSettingsProvider);
    const bool pipe = container_.read(pipeToCompressionProvider);
    const bool anyDone = container_.read(conversionProvider).status == ConversionRunState::done ||
                         container_.read(compressionProvider).status == PipelineRunState::done ||
                         container_.read(cloudNotifierProvider).status == CloudUploadState::done;
    RunBarFace f = runBarFace(inputs_, container_.read(pipelineProvider), settings, pipe, anyDone,
                              container_.read(activeOperationProvider));
    // A failure goes with its step: once the step is run again, reset or given a new file.
    const bool stepFailed = container_.read(conversionProvider).status == ConversionRunState::error ||
                            container_.read(compressionProvider).status == PipelineRunState::error ||
                            container_.read(cloudNotifierProvider).status == CloudUploadState::error;
    if (!stepFailed) f.error.reset();
    // Comes before the visibility changes below, because Qt moves the focus on by itself once the
    // focused control is hidden. The second argument must stay the same condition as showStages.
    keepFocus(f, !f.finished && f.somethingToRun);
    const AppColors& colors = appColors();
    convert_->setFace(true, true, convertStageColor(), false);
    // With a compression source of its own the step is certain to run, so the chip gets the dot
    // and cannot be tapped. Without one it acts as the switch for compressing the conversion's
    // result.
    compress_->setFace(f.compressPlanned, inputs_.hasCompression, colors.accent, !inputs_.hasCompression);
    convertArrow_->setLit(f.compressPlanned);
    // Lit when something comes before the upload. With an upload source alone and the switch off
    // it stays faint.
    compressArrow_->setLit(f.compressPlanned || inputs_.hasConversion);
    const CloudProviderPicker::Choice choice{settings.defaultCloud, f.defaultConfigured, inputs_.configuredProviders};
    // The picker is touched only when its choice differs, as refresh() also runs for changes that
    // have nothing to do with it.
    if (choice.selected != picker_->choice().selected || choice.selectedConfigured != picker_->choice().selectedConfigured ||
        choice.configured != picker_->choice().configured)
        picker_->setChoice(choice);
    face_ = f;

    const bool showStages = !f.finished && f.somethingToRun;
    banner_->setVisible(f.error.has_value());
    bannerText_->setText(f.error.value_or(QString()));
    stages_->setVisible(showStages);
    convert_->setVisible(inputs_.hasConversion);
    convertArrow_->setVisible(inputs_.hasConversion);
    divider_->setVisible(showStages);
    runHolder_->setVisible(!f.finished);
    run_->setFace(f.runText, f.busy, f.runEnabled);
    // A finished bar hides the run button, so the reason for waiting is dropped with it.
    const QString blocked = f.finished ? QString() : f.blocked.value_or(QString());
    run_->setToolTip(blocked);
    runHolder_->setToolTip(blocked);
    blocked_->setText(blocked);
    blocked_->setAccessibleName(blocked);
    blocked_->setVisible(!blocked.isEmpty());
    fresh_->setVisible(f.finished);
}

// Takes the new face as an argument because face_ still holds the previous one at this point. It
// returns early when the focus is outside the bar, so a background change does not pull it in.
void PipelineRunBar::keepFocus(const RunBarFace& f, bool showStages) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused)) return;
    // The focused control keeps the focus while it stays shown and usable.
    if (banner_->isAncestorOf(focused) && f.error) return;
    // The compress chip is the exception among the stages: once the step has its own source the
    // chip stops accepting focus, although it stays visible.
    if (stages_->isAncestorOf(focused) && showStages && (focused != compress_ || !inputs_.hasCompression)) return;
    if (focused == run_ && !f.finished && f.runEnabled) return;
    if (focused == fresh_ && f.finished) return;
    // Else it goes, before Qt moves it on along the chain, to the button that takes the run
    // button's place, or to the control beside it.
    QWidget* target = f.finished ? static_cast<QWidget*>(fresh_)
                      : f.runEnabled ? static_cast<QWidget*>(run_)
                      : showStages ? static_cast<QWidget*>(picker_)
                                   : nullptr;
    if (!target) {
        // Nothing here stays to be used: the focus goes to the Tab stop before the bar.
        for (QWidget* w = focused->previousInFocusChain(); w && w != focused; w = w->previousInFocusChain()) {
            // The focus chain is a ring, so the walk ends when it is back at the start. The bar's
            // own controls are passed over, since they may be about to be hidden.
            if (w == this || isAncestorOf(w)) continue;
            if (w->window() == window() && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::BacktabFocusReason);
                return;
            }
        }
        return;
    }
    // refresh() has not yet applied the new face, and a disabled widget refuses the focus, so the
    // target is made ready here first.
    if (target == run_) run_->setEnabled(true);
    // The picker sits inside stages_, and showing it alone has no effect while its parent is
    // hidden.
    if (target == picker_) stages_->setVisible(true);
    target->setVisible(true);
    target->setFocus(Qt::OtherFocusReason);
}

void PipelineRunBar::restyle() {
    const AppTheme& t = currentTheme();
    // Each rule names its object, so the background and borders do not spread to the child
    // widgets.
    setStyleSheet(QStringLiteral("QWidget#pipelineRunBar { background: %1; border-top: 1px solid %2; }"
                                 "QWidget#pipelineErrorBanner { background: %3; border: 1px solid %4; border-radius: 8px; }"
                                 "QFrame#runBarDivider { background: %2; }")
                      .arg(cssColor(t.scheme.surface), cssColor(t.colors.divider),
                           cssColor(withAlpha(t.scheme.error, t.dark ? 0.16 : 0.08)),
                           cssColor(withAlpha(t.scheme.error, 0.35))));
    styleText(bannerText_, t.text.bodySmall, t.scheme.error);
    styleText(blocked_, t.text.bodySmall, t.mutedText());
    // "Start Fresh" takes the run button's place, so it uses the same accent, text colour, radius
    // and font.
    const QColor fg = runButtonForeground(t.colors.accent);
    fresh_->setIcon(makeIcon(icons::solid(0xF2F9), 13, fg));
    fresh_->setStyleSheet(QStringLiteral("QPushButton#startFreshButton { background: %1; color: %2; border: none; "
                                         "border-radius: 10px; padding: 8px 20px; %3 }"
                                         "QPushButton#startFreshButton:focus { border: 2px solid %4; }")
                              .arg(cssColor(t.colors.accent), cssColor(fg), fontCss(textFontFamily(), 13, 600),
                                   cssColor(withAlpha(t.scheme.onSurface, 0.6))));
}

}  // namespace fenwa
