/*
 * Answers heightForWidth from a few kept results, and asks QLabel only for a new width or after an
 * input changed.
 */
#include "widgets/wrapping_label.h"

namespace fenwa {

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent), kept_(inputs()) {
    setWordWrap(true);
    // No width matches kNoWidth, so these entries count as empty.
    heights_.fill({kNoWidth, 0});
}

WrappingLabel::Inputs WrappingLabel::inputs() const {
    return {text(), font(), textFormat(), alignment(), contentsMargins(), margin(), indent(), frameWidth(), wordWrap()};
}

int WrappingLabel::heightForWidth(int width) const {
    if (Inputs now = inputs(); !(now == kept_)) {
        kept_ = std::move(now);
        heights_.fill({kNoWidth, 0});
    }
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    const int height = QLabel::heightForWidth(width);
    heights_[next_] = {width, height};
    // The four entries are overwritten in turn, oldest first.
    next_ = (next_ + 1) % heights_.size();
    return height;
}

}  // namespace fenwa
