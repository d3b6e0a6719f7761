/*
 * Measures and paints wrapped plain text with one font, remembering the height for each width
 * asked. setStyle drops these measurements; the text itself is fixed at construction.
 */
#include "widgets/text_block.h"

#include <QPainter>

#include "widgets/control_accessible.h"

namespace fenwa {

TextBlock::TextBlock(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setAccessibleControl(this, {.role = [] { return QAccessible::StaticText; }});
    setAccessibleName(text_);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TextBlock::setStyle(const QFont& font, const QColor& color) {
    font_ = font;
    color_ = color;
    heights_.clear();
    natural_ = -1;
    updateGeometry();
    update();
}

int TextBlock::heightForWidth(int width) const {
    auto it = heights_.constFind(width);
    if (it != heights_.constEnd()) return *it;
    // The rectangle is about a million pixels tall so that only the width limits the text; a width
    // of 0 or less is measured as 1.
    const int h = QFontMetrics(font_).boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text_).height();
    heights_.insert(width, h);
    return h;
}

QSize TextBlock::sizeHint() const {
    if (natural_ < 0) natural_ = QFontMetrics(font_).horizontalAdvance(text_);
    // One pixel is added and the line capped: 300 wide gives 301, 900 gives 560 and wraps.
    const int w = std::min(natural_ + 1, 560);
    return {w, heightForWidth(w)};
}

void TextBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace fenwa
