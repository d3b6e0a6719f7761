#pragma once

#include <QSvgRenderer>
#include <QWidget>

namespace fenwa {

// An SVG picture from the assets (its animation runs while the picture is shown), drawn to fit.
class SvgPicture : public QWidget {
    Q_OBJECT
public:
    // `relative` is a path under the assets folder, such as "animation_svg/training_success.svg".
    SvgPicture(const QString& relative, QSize size, QWidget* parent = nullptr);
    bool isValid() const { return renderer_.isValid(); }
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSvgRenderer renderer_;
    QSize size_;
};

}  // namespace fenwa
