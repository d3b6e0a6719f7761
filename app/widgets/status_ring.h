#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace fenwa {

// A size x size square with an indeterminate circular progress indicator.
class StatusRing : public QWidget {
    Q_OBJECT
public:
    StatusRing(int size, double strokeWidth, QColor color = QColor(), QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }

private:
    int size_;
    double stroke_;
    QColor color_;  // invalid: the theme's primary colour
    QTimer timer_;
    qint64 startMs_;
};

}  // namespace fenwa
