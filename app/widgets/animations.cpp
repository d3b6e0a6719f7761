/*
 * Provides easing curves, a one-time entrance for cards and a section whose body changes height
 * smoothly. The entrance feeds its progress through two curves into a graphics effect, which
 * paints the card faded and shifted, and drops the effect at the end. The section animates the
 * height of a clip around its body, and an event filter keeps the body centred there and notices
 * when its height changes. With reduced motion both go straight to the final state.
 */
#include "widgets/animations.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "theme/app_theme.h"

namespace fenwa {

QEasingCurve cubicCurve(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
QEasingCurve easeOutCurve() { return cubicCurve(0.0, 0.0, 0.58, 1.0); }
QEasingCurve easeOutCubicCurve() { return cubicCurve(0.215, 0.61, 0.355, 1.0); }
QEasingCurve easeInOutCurve() { return cubicCurve(0.42, 0.0, 0.58, 1.0); }

void FadeSlideEffect::setState(double opacity, double offsetFraction) {
    opacity_ = opacity;
    offset_ = offsetFraction;
    update();
}

// An offset of 0.07 on a card 200 px high paints it 14 px lower. Only the picture moves; the
// widget's geometry is untouched.
void FadeSlideEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->save();
    painter->setOpacity(opacity_);
    const double dy = offset_ * boundingRect().height();
    painter->drawPixmap(QPointF(offset.x(), offset.y() + dy), pixmap);
    painter->restore();
}

EntranceAnimation::EntranceAnimation(QWidget* card) : QObject(card), card_(card), effect_(new FadeSlideEffect(card)) {
    card->setGraphicsEffect(effect_);
    // Set before the first show, so the card doesn't flash at full opacity.
    effect_->setState(0, 0.07);
    anim_.setDuration(420);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    // Progress is linear here, so each curve can shape the same t: opacity goes from 0 to 1 while
    // the offset goes from 0.07 to 0.
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        effect_->setState(easeOutCurve().valueForProgress(t), 0.07 * (1.0 - easeOutCubicCurve().valueForProgress(t)));
    });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // Removing the effect deletes it, so effect_ must not be used from here on; started_ keeps
        // the animation from running again.
        done_ = true;
        if (card_) card_->setGraphicsEffect(nullptr);  // releases the effect
    });
    card->installEventFilter(this);
    // A card already on screen may get no further show event.
    if (card->isVisible()) start();
}

bool EntranceAnimation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == card_ && event->type() == QEvent::Show) start();
    return false;
}

void EntranceAnimation::start() {
    if (started_) return;
    started_ = true;
    if (reducedMotion()) {
        effect_->setState(1, 0);
        done_ = true;
        if (card_) card_->setGraphicsEffect(nullptr);
        return;
    }
    anim_.start();
}

AnimatedSizeSection::AnimatedSizeSection(QWidget* header, QWidget* body, QWidget* parent)
    : QWidget(parent), header_(header), clip_(new QWidget), body_(body) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(clip_);
    // The body is placed by hand inside the clip, centred, at its own height.
    body_->setParent(clip_);
    body_->installEventFilter(this);
    clip_->installEventFilter(this);
    // shownHeight_ is still -1, so this sets the height at once without animating.
    animateTo(body_->sizeHint().height());
    anim_.setDuration(400);
    anim_.setEasingCurve(easeOutCurve());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shownHeight_ = v.toInt();
        clip_->setFixedHeight(shownHeight_);
    });
}

// A body 100 px high in a clip of 60 is placed at y = -20, losing 20 px at each end.
bool AnimatedSizeSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clip_ && event->type() == QEvent::Resize) {
        const int h = body_->sizeHint().height();
        body_->setGeometry(0, (clip_->height() - h) / 2, clip_->width(), h);
        return false;
    }
    // A change of the body's size hint reaches its parent (the clip) as a layout request.
    const bool bodyChanged = (watched == clip_ && event->type() == QEvent::LayoutRequest) ||
                             (watched == body_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide));
    if (bodyChanged) {
        // isVisibleTo() ignores whether the section itself is shown, so a hidden section doesn't
        // count its body as collapsed.
        const int target = body_->isVisibleTo(this) ? body_->sizeHint().height() : 0;
        // A running animation is judged by where it is heading; otherwise repeated layout requests
        // would restart it.
        if (target != (anim_.state() == QAbstractAnimation::Running ? anim_.endValue().toInt() : shownHeight_))
            animateTo(target);
        body_->setGeometry(0, (clip_->height() - target) / 2, clip_->width(), target);
    }
    return false;
}

void AnimatedSizeSection::animateTo(int height) {
    anim_.stop();
    if (shownHeight_ < 0 || reducedMotion() || !isVisible()) {
        shownHeight_ = height;
        clip_->setFixedHeight(height);
        return;
    }
    // Starts from the height reached so far: a change to 50 while passing 70 runs from 70 to 50,
    // without a jump.
    anim_.setStartValue(shownHeight_);
    anim_.setEndValue(height);
    anim_.start();
}

}  // namespace fenwa
