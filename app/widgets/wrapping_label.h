#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include <array>
#include <limits>
#include <utility>

namespace fenwa {

// A word-wrapped QLabel that keeps its height for the last few widths. QLabel lays its text out
// again at every heightForWidth call, and a layout pass over nested box layouts asks each label
// several times, so a page of wrapped text spent most of each pass shaping the same lines. The
// kept heights are dropped when the text, the font or anything else the height depends on changes.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);
    int heightForWidth(int width) const override;

private:
    // What QLabel's height for a width depends on besides the width.
    struct Inputs {
        QString text;
        QFont font;
        Qt::TextFormat format;
        Qt::Alignment alignment;
        QMargins contents;
        int margin;
        int indent;
        int frame;
        bool wordWrap;
        bool operator==(const Inputs&) const = default;
    };
    Inputs inputs() const;

    mutable Inputs kept_;
    static constexpr int kNoWidth = std::numeric_limits<int>::min();
    mutable std::array<std::pair<int, int>, 4> heights_{};  // (width, height)
    mutable size_t next_ = 0;
};

}  // namespace fenwa
