#pragma once

#include <QCheckBox>

namespace fenwa {

// An on/off switch: a check box (its role, toggle action and Tab focus) painted as a track and a
// thumb. The accessible name is the setting it switches.
class SwitchControl : public QCheckBox {
public:
    explicit SwitchControl(const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {42, 26}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace fenwa
