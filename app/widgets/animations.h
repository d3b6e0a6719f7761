#pragma once

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

#include "core/later_turn.h"

namespace fenwa {


// Cubic Bezier easing (x1, y1, x2, y2) as the curves of the design name them.
QEasingCurve cubicCurve(double x1, double y1, double x2, double y2);
QEasingCurve easeOutCurve();       // 0.0, 0.0, 0.58, 1.0
QEasingCurve easeOutCubicCurve();  // 0.215, 0.61, 0.355, 1.0
QEasingCurve easeInOutCurve();     // 0.42, 0.0, 0.58, 1.0

// Draws its widget with an opacity and a vertical offset (a fraction of the widget's height).
class FadeSlideEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setState(double opacity, double offsetFraction);
    double opacity() const { return opacity_; }
    double offsetFraction() const { return offset_; }

protected:
    void draw(QPainter* painter) override;

private:
    double opacity_ = 1;
    double offset_ = 0;
};

// A result card's entrance: 420 ms, fading in (ease-out) while sliding up from 7 % of its height
// (ease-out-cubic). Plays once, the first time the card is shown.
class EntranceAnimation : public QObject {
    Q_OBJECT
public:
    explicit EntranceAnimation(QWidget* card);
    bool finished() const { return done_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    QPointer<QWidget> card_;
    FadeSlideEffect* effect_;
    QVariantAnimation anim_;
    bool started_ = false;
    bool done_ = false;
};

// A header over a body; changes of the body's height animate over 400 ms (ease-out), clipped.
class AnimatedSizeSection : public QWidget {
    Q_OBJECT
public:
    AnimatedSizeSection(QWidget* header, QWidget* body, QWidget* parent = nullptr);
    QWidget* body() const { return body_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void animateTo(int height);
    QWidget* header_;
    QWidget* clip_;
    QWidget* body_;
    QVariantAnimation anim_;
    int shownHeight_ = -1;
};

}  // namespace fenwa
