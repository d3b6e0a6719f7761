/*
 * Two small framed boxes that restyle themselves from the current theme when it changes. StatChip
 * shows a fixed label and value. FileChip shows a file name that it cuts again to the room it has,
 * keeping the whole name in name_ for the tooltip and for assistive technology.
 */
#include "widgets/stat_chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/control_accessible.h"
#include "widgets/formatters.h"

namespace fenwa {

StatChip::StatChip(QString label, QString value, QColor accent, QWidget* parent)
    : QFrame(parent), label_(std::move(label)), value_(std::move(value)), accent_(accent) {
    // The style sheet selects by this name because QLabel is itself a QFrame: a bare QFrame rule
    // would draw a box round each label too.
    setObjectName(QStringLiteral("statChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(0);
    labelText_ = new QLabel(label_ + QStringLiteral("  "));
    valueText_ = new QLabel(value_);
    // Read as one text, "label: value"; its two parts are not read again on their own.
    setAccessibleControl(this, {.role = [] { return QAccessible::StaticText; }, .leaf = true});
    setAccessibleName(label_ + QStringLiteral(": ") + value_);
    row->addWidget(labelText_);
    row->addWidget(valueText_);
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &StatChip::restyle);
}

void StatChip::restyle() {
    const AppTheme& t = currentTheme();
    // The accent is laid on thinly, a little stronger on a dark theme (0.14 against 0.08), and its
    // border at 0.3; the value text takes it at full strength.
    if (accent_.isValid())
        setStyleSheet(QStringLiteral("QFrame#statChip { background: %1; border: 1px solid %2; border-radius: 8px; }")
                          .arg(cssColor(withAlpha(accent_, t.dark ? 0.14 : 0.08)), cssColor(withAlpha(accent_, 0.3))));
    else
        setStyleSheet(QStringLiteral("QFrame#statChip { background: %1; border: none; border-radius: 8px; }")
                          .arg(cssColor(t.scheme.surfaceContainer)));
    styleText(valueText_, monospaceFontFamily(), 13, 700, accent_.isValid() ? accent_ : t.scheme.onSurface);
    styleText(labelText_, t.text.labelSmall, t.mutedText());
}

FileChip::FileChip(QString name, std::optional<qint64> bytes, QWidget* parent)
    : QFrame(parent), name_(std::move(name)), bytes_(bytes) {
    setObjectName(QStringLiteral("fileChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    icon_ = new QLabel;
    nameText_ = new QLabel(name_);
    // elide() changes the label's text, so the whole name is set here as the accessible one.
    nameText_->setAccessibleName(name_);
    nameText_->setMinimumWidth(40);
    // Ignored keeps a long name from widening the chip: the label takes what width is left, down
    // to 40 pixels, and the text is cut to it.
    nameText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(icon_);
    row->addWidget(nameText_, 1);
    // Without a size sizeText_ stays null, which restyle and sizeText check for. A size of 0 bytes
    // still gets its label.
    if (bytes_) {
        sizeText_ = new QLabel(formatBytes(*bytes_));
        row->addWidget(sizeText_);
    }
    restyle();
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &FileChip::restyle);
}

QString FileChip::sizeText() const { return sizeText_ ? sizeText_->text() : QString(); }

void FileChip::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    elide();
}

void FileChip::elide() {
    // Cuts from name_, not from the text on show, so that a chip that grows gets its letters back.
    const QString shown = nameText_->fontMetrics().elidedText(name_, Qt::ElideMiddle, nameText_->width());
    nameText_->setText(shown);
    nameText_->setToolTip(shown == name_ ? QString() : name_);  // a cut name whole on hover
}

void FileChip::restyle() {
    const AppTheme& t = currentTheme();
    setStyleSheet(QStringLiteral("QFrame#fileChip { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(cssColor(t.scheme.surfaceContainerHigh), cssColor(t.scheme.outlineVariant)));
    icon_->setPixmap(iconPixmap(icons::regular(0xF15B), 14, t.mutedText(), devicePixelRatioF()));
    styleText(nameText_, t.text.bodyMedium, t.scheme.onSurface);
    if (sizeText_) styleText(sizeText_, t.text.labelSmall, t.mutedText());
    // The font set above changes how much of the name fits, so the cut is made again.
    elide();
}

}  // namespace fenwa
