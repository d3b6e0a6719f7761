/*
 * Fits a text to the label's width and hands only the fitted form to QLabel, keeping the whole
 * text aside. A new text, a resize and a font or style change run elide(), which asks fitted() for
 * the lines to show and sets the tooltip. Size hints are measured on the whole text, not on what
 * QLabel holds, so a cut label can ask for its full width again.
 */
#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <vector>

namespace fenwa {

ElidedLabel::ElidedLabel(const QString& text, int lines, QWidget* parent) : QLabel(parent), lines_(std::max(1, lines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(lines_ > 1);
    setAlignment(Qt::AlignLeft | (lines_ > 1 ? Qt::AlignTop : Qt::AlignVCenter));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts go by this flag of the policy when they decide whether to ask for heightForWidth().
    policy.setHeightForWidth(lines_ > 1);
    setSizePolicy(policy);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    setAccessibleName(text);
    updateGeometry();
    elide();
}

QStringList wrappedLines(const QString& text, const QFont& font, int width, int lines, std::vector<int>* starts) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        out << text.mid(line.textStart(), line.textLength()).trimmed();
        // The start is recorded untrimmed, so it indexes `text` itself.
        if (starts) starts->push_back(line.textStart());
        if (lines > 0 && int(out.size()) == lines) break;
    }
    layout.endLayout();
    return out;
}

QString ElidedLabel::fitted(int width, bool* cut, int* lineCount) const {
    const QFontMetrics metrics = fontMetrics();
    *cut = false;
    if (lineCount) *lineCount = 1;
    if (width <= 0) return full_;
    if (lines_ == 1) {
        const QString oneLine = metrics.elidedText(full_, Qt::ElideRight, width);
        *cut = oneLine != full_;
        return oneLine;
    }
    std::vector<int> starts;
    QStringList shown = wrappedLines(full_, font(), width, lines_, &starts);
    // For two lines starting at 0 and 12, the second is replaced by everything from 12 on, elided;
    // fewer lines than allowed mean that the whole text fits.
    if (int(shown.size()) == lines_) {
        // The last line holds the rest of the text, cut where it does not fit.
        const QString rest = full_.mid(starts.back());
        const QString last = metrics.elidedText(rest, Qt::ElideRight, width);
        *cut = last != rest;
        shown.back() = last;
    }
    // Counted as one line at least, so that the label keeps a line's height.
    if (lineCount) *lineCount = std::max<int>(1, int(shown.size()));
    return shown.join(QLatin1Char('\n'));
}

void ElidedLabel::elide() {
    bool cut = false;
    // Not laid out yet: nothing to fit.
    const QString text = testAttribute(Qt::WA_Resized) ? fitted(contentsRect().width(), &cut) : full_;
    elided_ = cut;
    setToolTip(cut ? full_ : QString());
    // Setting a text makes QLabel update its geometry, so an unchanged one is left alone to spare
    // another layout pass.
    if (QLabel::text() != text) QLabel::setText(text);
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins m = contentsMargins();
    // A multi-line label asks for at most 320: an advance of 500 gives 502 on one line but 320 on
    // several, with the height following from the wrap.
    const int width = lines_ == 1 ? metrics.horizontalAdvance(full_) + 2 : std::min(metrics.horizontalAdvance(full_) + 2, 320);
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins m = contentsMargins();
    // The label may shrink to twice the width of "W…", or to its own text if that is shorter.
    return {std::min(metrics.horizontalAdvance(full_) + 2, metrics.horizontalAdvance(QStringLiteral("W…")) * 2) +
                m.left() + m.right(),
            metrics.height() + m.top() + m.bottom()};
}

int ElidedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    int lineCount = 1;
    bool cut = false;
    if (lines_ > 1) fitted(width - m.left() - m.right(), &cut, &lineCount);
    return fontMetrics().lineSpacing() * lineCount + m.top() + m.bottom();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        elide();
    }
}

}  // namespace fenwa
