#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace fenwa {

// A small turning arc that says work is under way; it stands still under reduced motion.
// Assistive technology reads it as a busy indicator named by `label`.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    BusySpinner(int size, QColor color, const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int size_;
    QColor color_;
    int angle_ = 0;
    QTimer timer_;
};

}  // namespace fenwa
