#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

#include <vector>

namespace fenwa {

// `text` broken into lines of `width`: at word boundaries, or inside a word too long for a line;
// each line without its surrounding blanks. `lines` above 0 stops after that many lines; `starts`
// receives where in `text` each line starts.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int lines = 0,
                         std::vector<int>* starts = nullptr);

// Plain text on at most `lines` lines, the last one cut with an ellipsis when the text does not
// fit. The whole text stays the accessible name, and the tooltip while it is cut.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {}, int lines = 1, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    // True while the shown text is cut.
    bool isElided() const { return elided_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return lines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The shown text for a width, and whether it had to be cut.
    QString fitted(int width, bool* cut, int* lineCount = nullptr) const;
    void elide();

    QString full_;
    int lines_;
    bool elided_ = false;
};

}  // namespace fenwa
