#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QWidget>

namespace fenwa {

// Plain text that wraps at word boundaries: a label for long lines in long pages. Its height for
// a width is measured once and kept, where a word-wrapped QLabel lays a text document out again
// at every layout pass. Assistive technology reads it as a label.
class TextBlock : public QWidget {
public:
    explicit TextBlock(QString text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setStyle(const QFont& font, const QColor& color);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QFont font_;  // kept here: an application style sheet would override the widget's font
    QColor color_;
    mutable QHash<int, int> heights_;
    mutable int natural_ = -1;  // the width of the text on one line
};

}  // namespace fenwa
