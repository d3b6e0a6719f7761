/*
 * Shows a running time that is computed from a stopwatch at each one-second tick; the ticks only
 * redraw it, so a late tick loses no time. Colours and fonts are set apart from the text, by
 * restyle(), at creation, on a new colour and on a theme change.
 */
#include "widgets/elapsed_ticker.h"

#include <QHBoxLayout>

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/formatters.h"

namespace fenwa {

ElapsedTicker::ElapsedTicker(QColor color, QString label, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), icon_(new QLabel), time_(new QLabel), label_(new QLabel(label)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(icon_);
    row->addSpacing(5);
    row->addWidget(time_);
    row->addSpacing(6);
    row->addWidget(label_);
    row->addStretch();
    // Started before refresh() below reads it: an unstarted QElapsedTimer has no defined elapsed
    // time.
    stopwatch_.start();
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &ElapsedTicker::refresh);
    timer_.start();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &ElapsedTicker::restyle);
    restyle();
    refresh();
}

ElapsedTicker::~ElapsedTicker() { timer_.stop(); }

void ElapsedTicker::setLabel(const QString& label) { label_->setText(label); }

void ElapsedTicker::setColor(const QColor& color) {
    color_ = color;
    restyle();
}

// Whole seconds, rounded down: 1999 ms gives 1, plus the offset.
qint64 ElapsedTicker::elapsedSeconds() const { return stopwatch_.elapsed() / 1000 + offsetSeconds_; }

QString ElapsedTicker::timeText() const { return formatElapsedSeconds(elapsedSeconds()); }

void ElapsedTicker::refresh() { time_->setText(timeText()); }

void ElapsedTicker::restyle() {
    // The icon's colour is fixed in its pixmap, so a new colour needs a new pixmap.
    icon_->setPixmap(iconPixmap(icons::regular(0xF017), 13, withAlpha(color_, 0.8), devicePixelRatioF()));
    styleText(time_, monospaceFontFamily(), 13, 600, color_);
    styleText(label_, textFontFamily(), 12, 400, withAlpha(currentTheme().mutedText(), 0.6));
}

}  // namespace fenwa
