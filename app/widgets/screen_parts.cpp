#include "widgets/screen_parts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace fenwa {

QLabel* iconLabel(IconGlyph glyph, const QColor& color, int size) {
    auto* label = new QLabel;
    label->setPixmap(iconPixmap(glyph, size, color, label->devicePixelRatioF()));
    label->setFixedSize(size + 2, size + 2);
    return label;
}

QLabel* textLabel(const QString& text, const TextStyle& style, std::optional<QColor> color) {
    auto* label = new QLabel(text);
    styleText(label, style, color);
    return label;
}

QLabel* wrappedLabel(const QString& text, int lines, const TextStyle& style, const QColor& color) {
    auto* label = textLabel(text, style, color);
    label->setWordWrap(true);
    label->setToolTip(text);
    label->setAccessibleName(text);
    const QFontMetrics metrics(style.font());
    label->setMaximumHeight(metrics.lineSpacing() * lines + 2);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget* rowOf(std::initializer_list<QWidget*> widgets, bool stretch, int spacing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) layout->addWidget(w);
    if (stretch) layout->addStretch();
    return row;
}

QPushButton* textButton(const QString& text, std::function<void()> onPress) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [onPress] { onPress(); });
    return button;
}

QProgressBar* thinProgressBar(int height, const QString& accessibleName) {
    const AppTheme& t = currentTheme();
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(height);
    bar->setAccessibleName(accessibleName);
    const int radius = height / 2;
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %3px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: %3px; }")
                           .arg(cssColor(withAlpha(t.scheme.primary, 0.15)), cssColor(t.scheme.primary))
                           .arg(radius));
    return bar;
}

void setBarFraction(QProgressBar* bar, double fraction) {
    if (fraction > 0) {
        bar->setRange(0, 1000);
        bar->setValue(int(std::lround(std::min(1.0, fraction) * 1000)));
    } else {
        bar->setRange(0, 0);
    }
}

}  // namespace fenwa
