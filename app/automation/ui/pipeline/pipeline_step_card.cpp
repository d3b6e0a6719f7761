/*
 * Draws the numbered step cards of a pipeline and the connectors between them, and maps the run
 * status of a stage to the slot state a card shows. The state travels in a Face to
 * PipelineStepCard::setFace, which hands state and colour to the circle and picks the border from
 * the same pair. A tap on the header only calls onToggle; the body opens or closes when the next
 * Face arrives. Cards and connectors listen to ThemeHub: a card restyles itself from the face it
 * stored, a connector just repaints.
 */
#include "automation/ui/pipeline/pipeline_step_card.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/animations.h"
#include "widgets/control_accessible.h"
#include "widgets/status_ring.h"

namespace fenwa {

namespace {

// These two stay the same in every theme, because they are drawn on the circle's coloured fill and
// not on a theme surface.
const QColor kDarkContent(0x1A, 0x1A, 0x1F);
const QColor kDoneContent(0x42, 0x42, 0x42);

constexpr int kPillHeight = 26;

// Asks for the pixmap at the pixel ratio of the widget it is drawn on, so a window on a scaled
// screen gets a matching one.
QPixmap glyph(IconGlyph g, int size, const QColor& c, const QWidget* w) {
    return iconPixmap(g, size, c, w->devicePixelRatioF());
}

}  // namespace

// hasSource matters only while the run is idle: idle without a source is empty, idle with one is
// configured. Any status not named here also ends as configured.
StageSlotState conversionSlotState(ConversionRunState status, bool hasSource) {
    if (status == ConversionRunState::idle && !hasSource) return StageSlotState::empty;
    if (status == ConversionRunState::previewing || status == ConversionRunState::running) return StageSlotState::running;
    if (status == ConversionRunState::done) return StageSlotState::done;
    if (status == ConversionRunState::error) return StageSlotState::error;
    return StageSlotState::configured;
}

// The run status wins over hasInput, so a finished run still shows done after its input is gone.
// Only idle leaves the switch and lets hasInput choose between configured and empty.
StageSlotState compressionSlotState(PipelineRunState status, bool hasInput) {
    switch (status) {
    case PipelineRunState::running:
    case PipelineRunState::verifying: return StageSlotState::running;
    case PipelineRunState::done: return StageSlotState::done;
    case PipelineRunState::error: return StageSlotState::error;
    case PipelineRunState::idle: break;
    }
    return hasInput ? StageSlotState::configured : StageSlotState::empty;
}

// Works like compressionSlotState: a connection test counts as running, and hasSource decides only
// for an idle upload.
StageSlotState uploadSlotState(CloudUploadState status, bool hasSource) {
    switch (status) {
    case CloudUploadState::error: return StageSlotState::error;
    case CloudUploadState::done: return StageSlotState::done;
    case CloudUploadState::testing:
    case CloudUploadState::uploading: return StageSlotState::running;
    case CloudUploadState::idle: break;
    }
    return hasSource ? StageSlotState::configured : StageSlotState::empty;
}

// Only running and configured take the card's own colour, running the stronger at 0.5 against
// 0.35. The other states use theme colours, so for them the card argument has no effect.
QColor stepCardBorderColour(StageSlotState state, const QColor& card) {
    const ColorScheme& s = currentTheme().scheme;
    switch (state) {
    case StageSlotState::error: return withAlpha(s.error, 0.5);
    case StageSlotState::done: return withAlpha(s.outlineVariant, 0.6);
    case StageSlotState::running: return withAlpha(card, 0.5);
    case StageSlotState::configured: return withAlpha(card, 0.35);
    case StageSlotState::empty: break;
    }
    return withAlpha(s.outline, 0.5);
}

// ---- state circle

StepStateCircle::StepStateCircle(int number, QWidget* parent)
    : QWidget(parent), number_(number), ring_(new StatusRing(12, 1.5, kDarkContent, this)) {
    setFixedSize(26, 26);
    // Centres the 12 px ring in the 26 px circle: (26 - 12) / 2 = 7. The done and error glyphs are
    // also 12 px and use the same offset.
    ring_->move(7, 7);
    ring_->hide();
}

// The ring is a child widget and shows itself; the rest of the state is read from the members when
// the repaint comes.
void StepStateCircle::setState(StageSlotState state, const QColor& cardColour) {
    state_ = state;
    colour_ = cardColour;
    ring_->setVisible(state == StageSlotState::running);
    update();
}

void StepStateCircle::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QColor fill, border, content;
    switch (state_) {
    case StageSlotState::configured:
    case StageSlotState::running: fill = colour_, content = kDarkContent; break;
    case StageSlotState::done: fill = t.colors.success, content = kDoneContent; break;
    case StageSlotState::error: fill = t.scheme.error, content = Qt::white; break;
    case StageSlotState::empty: fill = t.scheme.surfaceContainerHigh, content = withAlpha(t.mutedText(), 0.4); break;
    }
    // Outside the empty state the outline takes the fill colour, so the circle looks like one
    // solid disc.
    border = state_ == StageSlotState::empty ? withAlpha(t.scheme.outline, 0.4) : fill;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1.5));
    p.setBrush(fill);
    // Half of the 1.5 px pen falls outside the path. The 0.75 inset keeps it within the widget: on
    // 26 px the ellipse spans 0.75 to 25.25 and the stroke reaches exactly 0 and 26.
    p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    const QRectF box(rect());
    switch (state_) {
    case StageSlotState::running: break;  // the ring
    case StageSlotState::done:
        p.drawPixmap(QPointF(7, 7), glyph(icons::solid(0xF00C), 12, content, this));
        break;
    case StageSlotState::error:
        p.drawPixmap(QPointF(7, 7), glyph(icons::solid(0xF00D), 12, content, this));
        break;
    case StageSlotState::empty:
    case StageSlotState::configured:
        p.setFont(appFont(textFontFamily(), 11, 700));
        p.setPen(content);
        p.drawText(box, Qt::AlignCenter, QString::number(number_));
        break;
    }
}

// ---- step card

PipelineStepCard::PipelineStepCard(int number, QWidget* setupPart, QWidget* statusPart,
                                   std::function<void()> onToggle, QWidget* parent)
    : PipelineStepCard(number, std::move(onToggle), parent) {
    setParts(setupPart, statusPart);
}

PipelineStepCard::PipelineStepCard(int number, std::function<void()> onToggle, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pipelineStepCard"));
    auto* column = new QVBoxLayout(this);
    // The 1 px margin keeps header and body off the border, which paintEvent strokes on the
    // outermost pixel.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    header_ = new TapControl(this);
    header_->setCursor(Qt::PointingHandCursor);
    // The tap does not touch face_. The owner has to answer with setFace for the card to open or
    // close.
    header_->onTap = std::move(onToggle);
    // Read as one button, the title its name and the badge its description; expanded while the
    // body shows.
    setAccessibleControl(header_, {.role = [] { return QAccessible::Button; },
                                   .press = [this] { header_->tap(); },
                                   .expanded = [this] { return face_.expanded; },
                                   .onlyWhenNamed = true,
                                   .leaf = true});
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    circle_ = new StepStateCircle(number, header_);
    title_ = new QLabel(header_);
    title_->setTextFormat(Qt::PlainText);
    badge_ = new QLabel(header_);
    badge_->setObjectName(QStringLiteral("stepBadge"));
    badge_->setTextFormat(Qt::PlainText);
    chevron_ = new QLabel(header_);
    row->addWidget(circle_);
    row->addWidget(title_, 1);
    row->addWidget(badge_);
    row->addWidget(chevron_);
    column->addWidget(header_);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("stepBody"));
    bodyColumn_ = new QVBoxLayout(body_);
    bodyColumn_->setContentsMargins(16, 0, 16, 16);
    bodyColumn_->setSpacing(12);
    auto* divider = new QFrame(body_);
    divider->setObjectName(QStringLiteral("stepDivider"));
    divider->setFixedHeight(1);
    bodyColumn_->addWidget(divider);
    bodyColumn_->addSpacing(2);
    column->addWidget(body_);

    // The animation runs a plain 0 to 1 progress, and the colour is mixed here from borderFrom_
    // and borderTo_. Both must therefore be set before it starts.
    borderAnim_.setDuration(120);
    connect(&borderAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        border_ = lerpColor(borderFrom_, borderTo_, v.toDouble());
        update();
    });
    // The body fades in when the card opens.
    fadeAnim_.setDuration(120);
    // The effect exists only during a fade. Without one the cast gives null and the value is
    // dropped.
    connect(&fadeAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(body_->graphicsEffect())) effect->setOpacity(v.toDouble());
    });
    // Dropping the effect deletes it and lets the body paint directly again, without the offscreen
    // pass an opacity effect needs.
    connect(&fadeAnim_, &QVariantAnimation::finished, this, [this] { body_->setGraphicsEffect(nullptr); });

    // No face is set yet, so this pass styles with the theme accent and leaves the border colour
    // invalid; paintEvent has a fallback for that.
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &PipelineStepCard::restyle);
}

// Appends below the divider, set-up part first, and the layout makes body_ the parent of both.
// Nothing is taken out, so a second call would add to the parts already there.
void PipelineStepCard::setParts(QWidget* setupPart, QWidget* statusPart) {
    bodyColumn_->addWidget(setupPart);
    bodyColumn_->addWidget(statusPart);
}

// Compares the new face with the stored one and redoes only what differs, so it can be called
// often with equal faces. All comparisons must come before face_ is overwritten.
void PipelineStepCard::setFace(const Face& face) {
    const bool opening = face.expanded && !face_.expanded;
    // An empty title stands for "no face yet". The first face is shown without a border animation
    // or an accessibility event.
    const bool first = face_.title.isEmpty();
    // The sheets and the chevron follow the colour and the open state only.
    const bool restyled = first || face.colour != face_.colour || face.expanded != face_.expanded;
    const bool toggled = !first && face.expanded != face_.expanded;
    face_ = face;
    header_->setAccessibleName(face.title);
    header_->setAccessibleDescription(face.badge.value_or(QString()));
    if (toggled) {
        // The flag is set on closing as well as on opening: it marks which state changed, not its
        // new value. The expanded callback of the header reads the value from face_, which is
        // already the new one here.
        QAccessible::State state;
        state.expanded = true;
        notifyAccessibleState(header_, state);
    }
    if (title_->text() != face.title) title_->setText(face.title);
    badge_->setVisible(face.badge.has_value());
    if (face.badge && badge_->text() != *face.badge) badge_->setText(*face.badge);
    circle_->setState(face.slotState, face.colour);
    body_->setVisible(face.expanded);
    if (opening && !reducedMotion()) {
        // The effect starts at opacity 0 so the body, already made visible above, does not flash
        // at full strength. body_ owns the effect, and setting a new one deletes the one before.
        auto* effect = new QGraphicsOpacityEffect(body_);
        effect->setOpacity(0);
        body_->setGraphicsEffect(effect);
        // Stopping part-way does not emit finished, so the handler that clears the effect does not
        // remove the new one.
        fadeAnim_.stop();
        fadeAnim_.setStartValue(0.0);
        fadeAnim_.setEndValue(1.0);
        fadeAnim_.start();
    }
    const QColor target = stepCardBorderColour(face.slotState, face.colour);
    if (first || reducedMotion()) {
        border_ = borderTo_ = target;
        update();
    } else if (target != borderTo_) {
        // Starts from the colour on screen, so a change during a transition does not jump. The
        // test above is against borderTo_ and not border_, so a repeated face does not restart a
        // transition already heading there.
        borderFrom_ = border_;
        borderTo_ = target;
        borderAnim_.stop();
        borderAnim_.setStartValue(0.0);
        borderAnim_.setEndValue(1.0);
        borderAnim_.start();
    }
    // Must follow the border step: restyle leaves the border alone only if the animation is
    // already running.
    if (restyled) restyle();
}

// Renews everything that has a theme colour baked in, namely style sheets and the chevron pixmap.
// It runs on a theme change and when setFace sees a new colour or open state.
void PipelineStepCard::restyle() {
    const AppTheme& t = currentTheme();
    TextStyle title = t.text.titleSmall;
    title.size = 13;
    title.weight = 600;
    styleText(title_, title, t.scheme.onSurface);
    // Before the first face the colour is invalid, so the accent stands in.
    const QColor c = face_.colour.isValid() ? face_.colour : t.colors.accent;
    badge_->setStyleSheet(QStringLiteral("QLabel#stepBadge { %1 color: %2; background: %3; border: 1px solid %4; "
                                         "border-radius: 8px; padding: 1px 8px; }")
                              .arg(fontCss(textFontFamily(), 10, 600), cssColor(c), cssColor(withAlpha(c, 0.10)),
                                   cssColor(withAlpha(c, 0.25))));
    chevron_->setPixmap(glyph(icons::solid(face_.expanded ? 0xF077 : 0xF078), 12, t.mutedText(), this));
    // The divider has no member and is found by its object name, which must match the one set in
    // the constructor.
    if (auto* divider = body_->findChild<QFrame*>(QStringLiteral("stepDivider")))
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(t.colors.divider)));
    if (!face_.title.isEmpty()) {
        const QColor target = stepCardBorderColour(face_.slotState, c);
        // A running transition keeps its course and is not cut short. Otherwise the border moves
        // straight to the target, with both members kept equal so the next setFace compares
        // against the right colour.
        if (borderAnim_.state() != QAbstractAnimation::Running) border_ = borderTo_ = target;
    }
    update();
}

// The 0.5 inset puts the 1 px stroke on whole pixels at the edge. Until a face arrives border_ is
// invalid and the outline variant is used.
void PipelineStepCard::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border_.isValid() ? border_ : t.scheme.outlineVariant, 1));
    p.setBrush(t.scheme.surfaceContainerLow);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- connector

StepConnector::StepConnector(std::function<void()> onTap, QWidget* parent) : QWidget(parent), pill_(new TapControl(this)) {
    pill_->onTap = std::move(onTap);
    pill_->setCursor(Qt::PointingHandCursor);
    // Colours and text are read on each paint, so a new theme or link needs only an update and no
    // new painter.
    pill_->painter = [this](QPainter& p, const QRectF& r) {
        const AppTheme& t = currentTheme();
        const QColor accent = t.colors.accent;
        const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(withAlpha(accent, 0.45), 1));
        p.setBrush(t.scheme.surface);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        // The icon takes 10 to 22 px from the left edge and the text starts at 28. These offsets
        // belong to the 40 px that placePill adds to the text width.
        p.drawPixmap(QPointF(box.left() + 10, box.center().y() - 6), glyph(icons::solid(0xF063), 12, accent, pill_));
        p.setFont(appFont(textFontFamily(), 10, 600));
        p.setPen(accent);
        p.drawText(box.adjusted(28, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, text_.value_or(QString()));
    };
    pill_->hide();
    setFixedHeight(16);
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
        update();
        pill_->update();
    });
}

// A link makes the connector 44 px high to hold the pill; without one it is a 16 px line. The
// height has to be set before placePill, which centres on it.
void StepConnector::setFace(bool lit, const std::optional<QString>& link) {
    lit_ = lit;
    text_ = link;
    setFixedHeight(link ? 44 : 16);
    pill_->setVisible(link.has_value());
    pill_->setAccessibleName(link.value_or(QString()));
    placePill();
    update();
}

// Called from setFace because a new text changes the pill's width, and from resizeEvent because a
// new size moves its centre.
void StepConnector::placePill() {
    if (!text_) return;
    // The font must equal the one in the painter or the text is cut. A 60 px text gives a 100 px
    // pill: less 1 px for the outline, 28 on the left and 10 on the right, 61 px remain. In a 300
    // px wide connector it sits at x = 100, y = (44 - 26) / 2 = 9.
    const int width = QFontMetrics(appFont(textFontFamily(), 10, 600)).horizontalAdvance(*text_) + 40;
    pill_->setGeometry((this->width() - width) / 2, (height() - kPillHeight) / 2, width, kPillHeight);
}

void StepConnector::resizeEvent(QResizeEvent*) { placePill(); }

// The line runs the full height even with a link. The pill is a child, so it paints on top and its
// filled shape covers the middle.
void StepConnector::paintEvent(QPaintEvent*) {
    const AppTheme& t = currentTheme();
    QPainter p(this);
    p.setPen(QPen(lit_ ? withAlpha(t.colors.accent, 0.5) : withAlpha(t.scheme.outline, 0.25), 1));
    const double x = width() / 2.0;
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
}

}  // namespace fenwa
