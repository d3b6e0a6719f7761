/*
 * Shows that a value is stored without showing the value itself. The stored text is reduced to a
 * fixed mask or a size range before it reaches a label, and the widget keeps only that label.
 * Replacing the value is left to the owner, which is told through a callback when the button is
 * clicked.
 */
#include "cloud/ui/masked_secret_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/screen_parts.h"

namespace fenwa {

QString maskSecret(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("••••••••••••");
}

// Each limit belongs to the range above it: 2047 gives "< 2 KB", 2048 gives "2–5 KB" and 20480
// gives "> 20 KB". The length counts QString's UTF-16 units, so text outside ASCII takes more
// bytes in UTF-8 than the label suggests.
QString serviceAccountSizeLabel(qsizetype length) {
    if (length < 2048) return QStringLiteral("< 2 KB");
    if (length < 5120) return QStringLiteral("2–5 KB");
    if (length < 20480) return QStringLiteral("5–20 KB");
    return QStringLiteral("> 20 KB");
}

// The service account is recognised by its key alone and shows a size range; other keys get the
// fixed mask.
QString storedSecretDisplay(const QString& key, const QString& stored) {
    if (key == u"serviceAccountJson")
        return QStringLiteral("[Configured — ") + serviceAccountSizeLabel(stored.size()) + QStringLiteral("]");
    return maskSecret(stored);
}

MaskedSecretField::MaskedSecretField(const QString& key, const QString& label, bool required, const QString& stored,
                                     std::function<void()> onChange, QWidget* parent)
    : QWidget(parent) {
    const AppTheme& t = currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QString caption = required ? label + QStringLiteral(" *") : label;
    column->addWidget(textLabel(caption, t.text.labelSmall, t.mutedText()));

    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("maskedBox"));
    // A plain QWidget does not draw a style sheet border without this attribute. The sheet selects
    // by object name so that the label and the button inside the box do not get the border too.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#maskedBox { border: 1px solid %1; border-radius: 6px; }")
                           .arg(t.scheme.outlineVariant.name()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 4, 4, 4);
    value_ = new QLabel(storedSecretDisplay(key, stored));
    QFont font = t.text.bodyMedium.font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    value_->setFont(font);
    value_->setStyleSheet(QStringLiteral("color: %1;").arg(t.scheme.onSurface.name()));
    value_->setAccessibleName(caption);
    // The description repeats the masked display, so a screen reader learns no more than the eye
    // does.
    value_->setAccessibleDescription(value_->text());
    row->addWidget(value_, 1);
    auto* change = new QToolButton;
    change->setIcon(makeIcon(icons::solid(0xF044), 13, t.mutedText()));  // pen to square
    const QString tip = QStringLiteral("Change — you will need to re-enter the full value");
    change->setToolTip(tip);
    change->setAccessibleName(QStringLiteral("Change ") + label);
    change->setAccessibleDescription(tip);
    change->setAutoRaise(true);
    change->setCursor(Qt::PointingHandCursor);
    // The callback is moved into the connection, which ends with this widget; an empty callback
    // makes the click do nothing.
    connect(change, &QToolButton::clicked, this, [onChange = std::move(onChange)] {
        if (onChange) onChange();
    });
    row->addWidget(change);
    column->addWidget(box);
}

QString MaskedSecretField::shownText() const { return value_->text(); }

}  // namespace fenwa
