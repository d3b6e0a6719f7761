/*
 * Draws one watched folder as a row of fixed columns and passes its buttons' actions on to the
 * watch-folder notifier. New data comes in through setState; refresh then derives the dot, texts,
 * pill, buttons and warning line from state_ and the current theme, so a pressed button changes
 * nothing here by itself. The stage tags also depend on the saved workflows, so refreshPipeline
 * runs from refresh and again when workflowsProvider reports a change. The constructor builds the
 * fixed widgets before the first refresh, which uses them unchecked. The actions are QCoro tasks
 * that may outlast the card.
 */
#include "automation/ui/watch/watch_folder_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>

#include <algorithm>
#include <QVBoxLayout>

#include "automation/ui/watch/watch_folder_dialog.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "automation/ui/workflow_stage_tags.h"
#include "model/navigation_state.h"
#include "model/workflows_notifier.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/animations.h"
#include "widgets/floating_message.h"
#include "widgets/screen_parts.h"

namespace fenwa {

namespace {

constexpr IconGlyph kEditIcon = icons::solid(0xF304);    // pen
constexpr IconGlyph kPauseIcon = icons::solid(0xF04C);   // pause
constexpr IconGlyph kResumeIcon = icons::solid(0xF04B);  // play
constexpr IconGlyph kDeleteIcon = icons::solid(0xF1F8);  // trash
constexpr IconGlyph kInfoIcon = icons::solid(0xF05A);    // circle info
constexpr IconGlyph kWarningIcon = icons::solid(0xF071);

// The marker at the start of a lastError by which watchFolderNote tells a cloud problem from a
// plain failure; text with any other opening counts as a plain failure.
const QString kCloudNotePrefix = QStringLiteral("Cloud upload unavailable: ");
const QString kNotSaved = QStringLiteral("Watch folder not saved: ");

// A path in at most two lines, broken anywhere, cut with an ellipsis; the whole path is its tooltip.
class PathLabel : public QLabel {
public:
    void setPath(const QString& path) {
        path_ = path;
        setToolTip(path);
        setAccessibleName(path);
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        relayout();
    }

private:
    // Cuts the path again for the present width. The font is built here with the same family and
    // 11 pixels that refresh gives the label; if the two differ, the measured breaks no longer fit
    // the drawn text.
    void relayout() {
        QFont f(monospaceFontFamily());
        f.setPixelSize(11);
        // Before the first layout the width may be tiny, so at least 40 pixels are assumed.
        const int w = std::max(width(), 40);
        const QString text = elideToLines(path_, f, w, 2, QTextOption::WrapAnywhere);
        // This runs inside resizeEvent, and setText can ask for a new layout; skipping equal text
        // keeps a resize from setting off needless further ones.
        if (text != this->text()) setText(text);
    }
    QString path_;
};

// The statuses in which the folder is at work; the dot glows in both, and pulses unless motion is
// reduced.
bool pulses(WatchFolderStatus s) { return s == WatchFolderStatus::watching || s == WatchFolderStatus::processing; }

}  // namespace

// Lets QTextLayout find the breaks and copies the text out line by line. Only the last permitted
// line can get an ellipsis, and only when text remains after it.
QString elideToLines(const QString& text, const QFont& font, int width, int lines, QTextOption::WrapMode wrap) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList out;
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before textLength() is read, since it decides where the line
        // breaks.
        line.setLineWidth(width);
        // With two lines and 20 characters fitting on each, a text of 50 breaks at 20 and 40. The
        // second line ends at 40, short of 50, so everything from 20 on is elided into that one
        // line instead of stopping bare at 40.
        if (n == lines - 1 && line.textStart() + line.textLength() < text.size()) {
            // simplified() turns inner runs of whitespace into single spaces, so the elided rest
            // stays on one line.
            out << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        // Drops the space at which a line was broken; the join below puts in its own separator.
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // Text broken anywhere needs real line breaks, as a space would put a blank into the middle of
    // a path. Text in the other modes comes back as one string for the label to wrap.
    return wrap == QTextOption::WrapAnywhere ? out.join(QLatin1Char('\n')) : out.join(QLatin1Char(' '));
}

// The colours are read from the theme at the time of the call, so a caller has to ask again after
// a theme change, as refresh does.
WatchFolderStatusLook watchFolderStatusLook(WatchFolderStatus status) {
    const AppTheme& t = currentTheme();
    switch (status) {
    case WatchFolderStatus::idle: return {QStringLiteral("Idle"), t.mutedText(), false};
    case WatchFolderStatus::watching: return {QStringLiteral("Watching"), t.colors.success};
    case WatchFolderStatus::processing: return {QStringLiteral("Processing"), t.colors.info};
    case WatchFolderStatus::error: return {QStringLiteral("Error"), t.scheme.error};
    case WatchFolderStatus::paused: return {QStringLiteral("Paused"), t.colors.warning};
    }
    // Reached only by a value outside the enum, which then looks idle.
    return {QStringLiteral("Idle"), t.mutedText(), false};
}

// The plain form of the counter, used for measuring, for the tooltip and for the accessible name.
// refresh builds the same wording as rich text; change both together, or the measured width no
// longer fits what is drawn.
QString watchFolderProcessedText(const WatchFolderState& s) {
    QString text = QString::number(s.processedCount) + QStringLiteral(" done");
    if (s.failedCount >= 1) text += QStringLiteral(" · ") + QString::number(s.failedCount) + QStringLiteral(" failed");
    return text;
}

// Takes the widest need of all given folders, never less than the standard column, which is also
// the result for an empty list.
int watchFolderProcessedWidth(const std::vector<WatchFolderState>& states) {
    TextStyle style = currentTheme().text.bodySmall;
    style.weight = 600;  // as wide as the text gets: its figures and "failed" are semi-bold
    const QFontMetrics metrics(style.font());
    int width = WatchFolderColumns::processed;
    for (const WatchFolderState& s : states) {
        const bool mark = s.status == WatchFolderStatus::error && s.lastError.has_value();
        // Two pixels of slack are added, and beside an error mark the 4 pixels of row spacing and
        // the 14 of the icon. A text of 90 pixels thus needs 92, or 110 with the mark.
        width = std::max(width, metrics.horizontalAdvance(watchFolderProcessedText(s)) + 2 + (mark ? 4 + 14 : 0));
    }
    return width;
}

// ---- icon button ----

CardIconButton::CardIconButton(IconGlyph icon, const QString& name, bool destructive, QWidget* parent)
    : QPushButton(parent), icon_(icon), destructive_(destructive) {
    setFixedSize(32, 32);
    // Drawn here; the application's button sizes and padding do not apply.
    setProperty("kind", QStringLiteral("painted"));
    setAccessibleName(name);
    setToolTip(name);
    // A new button has no action yet, so it starts disabled with shown_ at 0 to match; the first
    // setAction with an action fades it in.
    setEnabled(false);
    shown_ = 0;
    anim_.setDuration(120);
    anim_.setEasingCurve(easeInOutCurve());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        update();
    });
    // Connected once; action_ is looked up at the click, so setAction can swap it without touching
    // the connection.
    connect(this, &QPushButton::clicked, this, [this] {
        if (action_) action_();
    });
    // A repaint is enough here, since paintEvent reads its colours from the theme each time.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, qOverload<>(&QWidget::update));
}

// The presence of an action is the one source of the enabled state, the cursor and the icon's
// fade, so the three can't drift apart.
void CardIconButton::setAction(std::function<void()> action) {
    action_ = std::move(action);
    const bool enabled = bool(action_);
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    animateValue(anim_, shown_, enabled ? 1.0 : 0.0, this);
}

QColor CardIconButton::targetColor() const {
    const AppTheme& t = currentTheme();
    return destructive_ ? t.scheme.error : t.scheme.onSurface;
}

void CardIconButton::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts the 1-pixel pen on pixel centres, which keeps the border sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = Qt::transparent;
    if (isEnabled() && underMouse()) fill = withAlpha(t.scheme.onSurface, isDown() ? 0.12 : 0.06);
    p.setBrush(fill);
    p.setPen(QPen(withAlpha(t.colors.border, 0.4), 1));
    p.drawRoundedRect(box, 6, 6);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.colors.accent, 2));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
    }
    // At shown_ 0 the icon has the muted colour at 30 percent, at 1 its full target colour, and in
    // between a blend of both.
    const QColor color = lerpColor(withAlpha(t.mutedText(), 0.3), targetColor(), shown_);
    const QPixmap glyph = iconPixmap(icon_, 14, color, devicePixelRatioF());
    // Centres the 14-pixel glyph: (32 - 14) / 2 leaves 9 pixels on each side.
    p.drawPixmap(QPointF((width() - 14) / 2.0, (height() - 14) / 2.0), glyph);
}

// ---- status dot ----

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) {
    // Room for the glow around the 8-pixel circle.
    setFixedSize(WatchFolderColumns::dotBox, WatchFolderColumns::dotBox);
    pulse_.setDuration(900);
    pulse_.setEasingCurve(easeInOutCurve());
    pulse_.setStartValue(0.4);
    pulse_.setEndValue(1.0);
    connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        update();
    });
    // There and back, again and again.
    connect(&pulse_, &QVariantAnimation::finished, this, [this] {
        // finished comes when a run reaches its end, not after stop(), so setLook can break this
        // loop. A backward run started from rest begins at the end value, so the opacity goes from
        // 0.4 to 1.0 in 900 ms and back in another 900.
        pulse_.setDirection(pulse_.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                             : QAbstractAnimation::Forward);
        pulse_.start();
    });
}

void StatusDot::setLook(const QColor& color, bool pulsing) {
    color_ = color;
    // The glow is kept apart from the animation: with reduced motion a working folder still glows,
    // only without pulsing.
    glow_ = pulsing;
    if (pulsing && !reducedMotion()) {
        // Each refresh of the card comes through here; a pulse already running is left alone, or
        // it would jump back to its start at every counter update.
        if (pulse_.state() != QAbstractAnimation::Running) {
            pulse_.setDirection(QAbstractAnimation::Forward);
            pulse_.start();
        }
    } else {
        pulse_.stop();
        // stop() leaves the last animated value behind, so a dot halted in mid-pulse would stay
        // faint without this.
        opacity_ = 1;
    }
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double r = WatchFolderColumns::dot / 2.0;
    p.setOpacity(opacity_);
    p.setPen(Qt::NoPen);
    if (glow_) {
        // The circle's radius is 4 and the glow's 8, so the gradient stop at 0.5 lies on the
        // circle's edge and the glow fades out from there, just filling the 16-pixel box.
        QRadialGradient glow(centre, r + 4);
        glow.setColorAt(0.5, withAlpha(color_, 0.45));
        glow.setColorAt(1.0, withAlpha(color_, 0.0));
        p.setBrush(glow);
        p.drawEllipse(centre, r + 4, r + 4);
    }
    p.setBrush(color_);
    p.drawEllipse(centre, r, r);
}

// ---- card ----

WatchFolderCard::WatchFolderCard(ProviderContainer& container, const WatchFolderState& state, QWidget* parent)
    : QFrame(parent), container_(container), state_(state) {
    setObjectName(QStringLiteral("watchFolderCard"));
    setAccessibleName(state.folder.name);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(WatchFolderColumns::leftMargin, 10, WatchFolderColumns::rightMargin, 10);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(WatchFolderColumns::spacing);
    column->addLayout(row);

    dot_ = new StatusDot;
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    name_ = new QLabel;
    name_->setFixedWidth(WatchFolderColumns::name);
    row->addWidget(name_);

    path_ = new PathLabel;
    // The path's own length is ignored when the row is laid out; it takes what the fixed columns
    // leave, so a long path can't push them out of line with the header.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    path_->setMinimumWidth(60);
    path_->setTextInteractionFlags(Qt::NoTextInteraction);
    row->addWidget(path_, 1);

    auto* pipelineHolder = new QWidget;
    pipelineHolder->setFixedWidth(WatchFolderColumns::pipeline);
    pipelineRow_ = new QHBoxLayout(pipelineHolder);
    pipelineRow_->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pipelineHolder);

    auto* processed = new QWidget;
    // Must be set before setProcessedWidth, which uses it. The width here covers this folder
    // alone; setProcessedWidth can later set one shared with other cards.
    processedColumn_ = processed;
    setProcessedWidth(watchFolderProcessedWidth({state}));
    auto* processedRow = new QHBoxLayout(processed);
    processedRow->setContentsMargins(0, 0, 0, 0);
    processedRow->setSpacing(4);
    processed_ = new QLabel;
    processed_->setObjectName(QStringLiteral("watchFolderProcessed"));
    processed_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    errorIcon_ = new QLabel;
    errorIcon_->setObjectName(QStringLiteral("watchFolderErrorInfo"));
    errorIcon_->setFixedSize(14, 14);
    processedRow->addWidget(processed_, 1);
    processedRow->addWidget(errorIcon_);
    row->addWidget(processed);

    pill_ = new QLabel;
    pill_->setObjectName(QStringLiteral("watchFolderStatus"));
    pill_->setAlignment(Qt::AlignCenter);
    auto* pillHolder = new QWidget;
    pillHolder->setFixedWidth(WatchFolderColumns::status);
    auto* pillRow = new QHBoxLayout(pillHolder);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->addWidget(pill_, 0, Qt::AlignCenter);
    row->addWidget(pillHolder);

    auto* actions = new QWidget;
    // The 108 pixels hold exactly three 32-pixel slots and two gaps of 6.
    actions->setFixedWidth(WatchFolderColumns::actions);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(6);
    actionRow->addStretch();
    edit_ = new CardIconButton(kEditIcon, QStringLiteral("Edit"), false);
    pause_ = new CardIconButton(kPauseIcon, QStringLiteral("Pause"), false);
    resume_ = new CardIconButton(kResumeIcon, QStringLiteral("Resume"), false);
    // Fills the middle slot when neither Pause nor Resume is shown; a hidden widget takes no room
    // in a layout, and Edit would move without it.
    toggleGap_ = new QWidget;
    toggleGap_->setFixedSize(32, 32);
    delete_ = new CardIconButton(kDeleteIcon, QStringLiteral("Delete"), true);
    for (QWidget* w : {static_cast<QWidget*>(edit_), static_cast<QWidget*>(pause_), static_cast<QWidget*>(resume_),
                       toggleGap_, static_cast<QWidget*>(delete_)})
        actionRow->addWidget(w);
    row->addWidget(actions);

    warning_ = new QWidget;
    auto* warningRow = new QHBoxLayout(warning_);
    // Indents the warning by the dot's box and one gap, 16 + 12 = 28 pixels, so that it starts
    // under the name.
    warningRow->setContentsMargins(WatchFolderColumns::dotBox + WatchFolderColumns::spacing, 0, 0, 0);
    warningRow->setSpacing(8);
    warningText_ = new QLabel;
    warningText_->setWordWrap(true);
    warningText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fix_ = textButton(QStringLiteral("Fix in Settings →"), [this] { openCloudSettings(container_); });
    fix_->setObjectName(QStringLiteral("watchFolderFixCloud"));
    warningRow->addWidget(iconLabel(kWarningIcon, appColors().warning, 12), 0, Qt::AlignVCenter);
    warningRow->addWidget(warningText_, 1);
    warningRow->addWidget(fix_);
    column->addWidget(warning_);

    // A change of the saved workflows touches only the stage tags; the rest of the card doesn't
    // depend on them.
    watch(this, container_, workflowsProvider, [this](const WorkflowList&) { refreshPipeline(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
        shownConfig_.reset();
        shownWorkflowId_.reset();
        refresh();
    });
    refresh();
}

// "Cloud upload unavailable: no key" becomes "Cloud upload unavailable — new files go to _failed
// (no key)." with cloud set, which makes refresh show the link to the settings. Other errors keep
// their text without the exception prefix.
WatchFolderNote watchFolderNote(const QString& lastError) {
    if (lastError.startsWith(kCloudNotePrefix))
        return {QStringLiteral("Cloud upload unavailable — new files go to _failed (") +
                    stripExceptionPrefix(lastError.mid(kCloudNotePrefix.size())) + QStringLiteral(")."),
                true};
    return {stripExceptionPrefix(lastError), false};
}

WatchFolderNotifier& WatchFolderCard::folders() const { return container_.notifier(watchFoldersProvider); }

// Calls the given notifier method without waiting for it. The task is handed over with a guarded
// pointer to the window instead of the card, as the card may be gone before the write has failed.
void WatchFolderCard::change(QCoro::Task<void> (WatchFolderNotifier::*action)(QString), const QString& folderId) {
    auto saying = sayWhenFailed(QPointer<QWidget>(window()), kNotSaved, (folders().*action)(folderId));
    (void)saying;  // says its own failure
}

void WatchFolderCard::setProcessedWidth(int width) { processedColumn_->setFixedWidth(width); }

void WatchFolderCard::setState(const WatchFolderState& state) {
    state_ = state;
    refresh();
}

// Sets everything anew from state_, whatever was shown before, so it can be called at any time
// after construction and repeated without harm.
void WatchFolderCard::refresh() {
    const AppTheme& t = currentTheme();
    const WatchFolderState& s = state_;
    const WatchFolderStatusLook look = watchFolderStatusLook(s.status);
    setAccessibleName(s.folder.name);

    dot_->setLook(look.color, pulses(s.status));

    TextStyle nameStyle = t.text.bodyMedium;
    nameStyle.weight = 600;
    styleText(name_, nameStyle, t.scheme.onSurface);
    // The name column has a fixed width, so a long name is cut here; the tooltip and the
    // accessible name carry it whole.
    name_->setText(QFontMetrics(nameStyle.font()).elidedText(s.folder.name, Qt::ElideRight, WatchFolderColumns::name));
    name_->setToolTip(s.folder.name);
    name_->setAccessibleName(s.folder.name);

    styleText(path_, monospaceFontFamily(), 11, 400, t.mutedText());
    static_cast<PathLabel*>(path_)->setPath(s.folder.watchPath);

    const QString processedText = watchFolderProcessedText(s);
    QString html = QStringLiteral("<b style=\"font-weight:600\">%1</b> done").arg(s.processedCount);
    if (s.failedCount >= 1)
        html += QStringLiteral(" · <span style=\"color:%1; font-weight:600\">%2 failed</span>")
                    .arg(t.scheme.error.name())
                    .arg(s.failedCount);
    styleText(processed_, t.text.bodySmall, t.scheme.onSurface);
    processed_->setTextFormat(Qt::RichText);
    processed_->setText(html);
    // The label's own text is markup, so the plain wording is given for screen readers.
    processed_->setAccessibleName(processedText);
    processed_->setToolTip(processedText);

    // lastError shows up in one of two places: as this icon's tooltip in the error status, or as
    // the line under the row while watching. In the other statuses it isn't shown.
    const bool showInfo = s.status == WatchFolderStatus::error && s.lastError.has_value();
    errorIcon_->setVisible(showInfo);
    if (showInfo) {
        errorIcon_->setPixmap(iconPixmap(kInfoIcon, 12, t.scheme.error, devicePixelRatioF()));
        errorIcon_->setToolTip(stripExceptionPrefix(*s.lastError));
        errorIcon_->setAccessibleName(stripExceptionPrefix(*s.lastError));
    }

    TextStyle pillStyle = t.text.labelSmall;
    pillStyle.weight = 700;
    const QColor background = look.tinted ? withAlpha(look.color, 0.12) : t.scheme.surfaceContainerHighest;
    const QColor border = look.tinted ? withAlpha(look.color, 0.35) : withAlpha(t.colors.border, 0.6);
    pill_->setText(look.label);
    pill_->setAccessibleName(look.label);
    // arg() applies to the literal alone, before the strings are joined, so a percent sign in the
    // text style's own CSS isn't taken for a placeholder.
    pill_->setStyleSheet(pillStyle.css() + QStringLiteral(" color: %1; background: %2; border: 1px solid %3; "
                                                          "border-radius: 9px; padding: 1px 8px;")
                                               .arg(cssColor(look.color), cssColor(background), cssColor(border)));

    // A copy for the lambdas below: they run at a later click, when the local references of this
    // call are gone.
    const QString id = s.folder.id;
    // An empty function disables the button, so a folder can't be edited while its files are being
    // processed.
    edit_->setAction(s.status == WatchFolderStatus::processing ? std::function<void()>() : [this] { editFolder(); });
    const bool canPause = s.status == WatchFolderStatus::watching;
    // Idle and error count as stopped and offer Resume like paused. Processing is in neither
    // group, so it shows the gap and no toggle.
    const bool canResume = s.status == WatchFolderStatus::paused || s.status == WatchFolderStatus::idle ||
                           s.status == WatchFolderStatus::error;
    pause_->setVisible(canPause);
    pause_->setAction(canPause ? std::function<void()>([this, id] { change(&WatchFolderNotifier::pause, id); })
                               : std::function<void()>());
    resume_->setVisible(canResume);
    resume_->setAction(canResume ? std::function<void()>([this, id] { change(&WatchFolderNotifier::resume, id); })
                                 : std::function<void()>());
    toggleGap_->setVisible(!canPause && !canResume);
    // Offered in every status, processing included. Like Edit, it reads state_ at the click, not
    // at this refresh.
    delete_->setAction([this] { deleteFolder(); });

    const bool noted = s.status == WatchFolderStatus::watching && s.lastError.has_value();
    warning_->setVisible(noted);
    if (noted) {
        const WatchFolderNote note = watchFolderNote(*s.lastError);
        styleText(warningText_, t.text.bodySmall, t.colors.warningStrong);
        warningText_->setText(note.text);
        warningText_->setAccessibleName(note.text);
        fix_->setVisible(note.cloud);
    }
    refreshPipeline();
    update();
}

// Finds the folder's workflow by its id and shows its stage tags, or a label in their place when
// it isn't found.
void WatchFolderCard::refreshPipeline() {
    const std::optional<SavedWorkflow> workflow = container_.notifier(workflowsProvider).byId(state_.folder.workflowId);
    const std::optional<QString> id = workflow ? std::optional<QString>(workflow->id) : std::nullopt;
    const std::optional<PipelineConfig> config = workflow ? std::optional<PipelineConfig>(workflow->config) : std::nullopt;
    // Counter updates come through here often, so an unchanged workflow keeps its widget. The
    // check of pipeline_ matters on the first call: for a workflow that isn't found, the empty id
    // and config already match, and nothing would be built.
    if (pipeline_ && id == shownWorkflowId_ && config == shownConfig_) return;
    shownWorkflowId_ = id;
    shownConfig_ = config;
    if (pipeline_) {
        // deleteLater() acts only once control is back in the event loop; hiding first keeps the
        // old widget from sharing the narrow column with the new one until then.
        pipeline_->hide();
        pipeline_->deleteLater();
    }
    if (workflow) {
        pipeline_ = new WorkflowStageTags(workflow->config);
        pipeline_->setAccessibleName(workflow->name);
    } else {
        // Not there because the saved workflows could not be read is not the same as removed.
        const AppTheme& t = currentTheme();
        const std::optional<UnreadableStore>& unreadable = container_.notifier(workflowsProvider).unreadable();
        auto* missing = textLabel(unreadable ? QStringLiteral("Unreadable") : QStringLiteral("Workflow removed"),
                                  t.text.bodySmall, t.colors.warningStrong);
        missing->setObjectName(QStringLiteral("watchFolderWorkflowRemoved"));
        if (unreadable) missing->setToolTip(unreadableWorkflowsSentence(*unreadable));
        pipeline_ = missing;
    }
    // The layout makes the new widget a child of the column's holder, which then owns it.
    pipelineRow_->addWidget(pipeline_);
}

// Follows the same conditions as the error icon and the warning line, so the border agrees with
// what the row says. The status decides first: an error border needs no lastError.
QColor WatchFolderCard::borderColor() const {
    const AppTheme& t = currentTheme();
    if (state_.status == WatchFolderStatus::error) return withAlpha(t.scheme.error, 0.25);
    if (state_.status == WatchFolderStatus::watching && state_.lastError) return withAlpha(t.colors.warning, 0.25);
    return withAlpha(t.colors.neutral, 0.08);
}

void WatchFolderCard::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(t.scheme.surfaceContainerLow);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// The caller drops the returned task; a QCoro task starts at the call and runs on without its
// object. Nothing of the card is used after the wait.
QCoro::Task<void> WatchFolderCard::editFolder() {
    auto showing = showWatchFolderDialog(this, container_, state_.folder);
    co_await showing;
}

QCoro::Task<void> WatchFolderCard::deleteFolder() {
    // Everything needed after the question is put into locals first. container refers to the
    // container itself, not to the card's member, and shownOver turns null if the window is
    // destroyed meanwhile.
    const WatchFolder folder = state_.folder;
    ProviderContainer& container = container_;
    const QPointer<QWidget> shownOver(window());
    auto asking = confirmDeleteWatchFolder(this, folder);
    const bool confirmed = co_await asking;
    // Only a confirmed question gets as far as the notifier.
    if (!confirmed) co_return;
    // The card may be gone by now; the notifier outlives it.
    auto removing = sayWhenFailed(shownOver, kNotSaved, container.notifier(watchFoldersProvider).remove(folder.id));
    co_await removing;
}

}  // namespace fenwa
