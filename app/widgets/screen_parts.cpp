/*
 * Builds small styled widgets and updates or empties ones already on screen. Colours are read from
 * the current theme while a widget is built and written into its style, so these functions do not
 * restyle it when the theme changes later. Widgets made here with `new` have no parent until the
 * caller puts them into a layout. Button handlers are stored in connections bound to the button
 * and end with it. Progress goes from `setBarFraction`, which picks the bar's mode, to
 * `setBarValue`, which limits repainting.
 */
#include "widgets/screen_parts.h"

#include "theme/app_fonts.h"
#include "widgets/wrapping_label.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace fenwa {

QLabel* iconLabel(IconGlyph glyph, const QColor& color, int size) {
    auto* label = new QLabel;
    // Rendered at the screen's pixel ratio, so the glyph stays sharp on scaled displays.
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
    auto* label = new WrappingLabel(text);
    styleText(label, style, color);
    label->setToolTip(text);
    label->setAccessibleName(text);
    const QFontMetrics metrics(style.font());
    // With a line spacing of 18, two lines allow 18 * 2 + 2 = 38 px. It is a maximum, so a shorter
    // text may take less.
    label->setMaximumHeight(metrics.lineSpacing() * lines + 2);
    // Aligned to the top, so a text too tall for the limit loses its last lines and not its first.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget* warningNotice(const QString& text, const QString& objectName) {
    const AppTheme& t = currentTheme();
    auto* notice = new QWidget;
    notice->setObjectName(objectName);
    notice->setAccessibleName(text);
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Keeps the icon beside the first line when the text wraps onto several.
    row->addWidget(iconLabel(icons::solid(0xF071), appColors().warning, 12), 0, Qt::AlignTop);
    auto* label = new WrappingLabel(text);
    styleText(label, t.text.bodySmall, appColors().warningStrong);
    label->setAccessibleName(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignored makes the layout disregard the text's own width, so a long notice wraps in the space
    // given instead of widening the screen.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    return notice;
}

QWidget* rowOf(std::initializer_list<LayoutItem> items, bool trailingStretch, int spacing) {
    const Box box = row(items).margins(0).spacing(spacing);
    // The stretch takes the spare width after the last item, which keeps the items together at the
    // start of the row.
    if (trailingStretch) append(box.layout(), {stretch()});
    return box.widget();
}

QWidget* columnOf(std::initializer_list<LayoutItem> items, int spacing) {
    return column(items).margins(0).spacing(spacing).widget();
}

QPushButton* textButton(const QString& text, std::function<void()> onPress) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    // `onPress` must hold a function: calling an empty std::function throws.
    QObject::connect(button, &QPushButton::clicked, button, [onPress] { onPress(); });
    return button;
}

QPushButton* filledButton(const QString& text, std::optional<IconGlyph> icon, const QColor& color, std::function<void()> onPress) {
    const AppTheme& t = currentTheme();
    auto* b = new QPushButton(text);
    if (icon) b->setIcon(makeIcon(*icon, 14, t.scheme.onPrimary));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                                    "padding: 8px 18px; %3 } QPushButton:disabled { background: %4; color: %5; }")
                         .arg(cssColor(color), cssColor(t.scheme.onPrimary),
                              fontCss(textFontFamily(), 13, 600), cssColor(withAlpha(t.mutedText(), 0.2)),
                              cssColor(withAlpha(t.mutedText(), 0.6))));
    QObject::connect(b, &QPushButton::clicked, b, [onPress = std::move(onPress)] {
        // Unlike in `textButton`, an empty handler is allowed and the press then does nothing.
        if (onPress) onPress();
    });
    return b;
}

QWidget* segmentedButtons(const QStringList& labels, int current, std::function<void(int)> onChoose) {
    const AppTheme& t = currentTheme();
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("segments"));
    row->setAttribute(Qt::WA_StyledBackground);
    // An unchecked segment has a transparent 1 px border, the same width as the checked one's, so
    // checking it does not shift its text.
    row->setStyleSheet(
        QStringLiteral("QWidget#segments { background: %1; border: 1px solid %2; border-radius: 10px; }"
                       "QWidget#segments QPushButton { background: transparent; border: 1px solid transparent; "
                       "border-radius: 8px; padding: 4px 14px; min-height: 24px; color: %3; %4 }"
                       "QWidget#segments QPushButton:checked { background: %5; border: 1px solid %6; color: %7; %8 }"
                       "QWidget#segments QPushButton:focus { border: 2px solid %6; }")
            .arg(cssColor(t.scheme.surfaceContainerLow), cssColor(t.scheme.outlineVariant), cssColor(t.mutedText()),
                 fontCss(textFontFamily(), t.text.labelLarge.size, 500),
                 cssColor(withAlpha(t.colors.accent, t.dark ? 0.18 : 0.10)), cssColor(t.colors.accent),
                 cssColor(t.scheme.primary), fontCss(textFontFamily(), t.text.labelLarge.size, 600)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(2);
    auto* group = new QButtonGroup(row);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels[i]);
        button->setCheckable(true);
        button->setAutoExclusive(true);  // one choice of several: radio buttons to assistive technology
        // Set before the connection below, so the initial choice does not call `onChoose`. With a
        // `current` outside the labels, no segment starts checked.
        button->setChecked(i == current);
        button->setCursor(Qt::PointingHandCursor);
        group->addButton(button);
        // A click, a key or the accessible toggle checks the segment.
        QObject::connect(button, &QPushButton::toggled, button, [i, onChoose](bool checked) {
            // A change of segment toggles two buttons. Going from 0 to 2, button 0 reports false
            // and is ignored, and button 2 reports true and calls onChoose(2). Pressing the
            // checked segment again toggles nothing, so there is no call.
            if (checked) onChoose(i);
        });
        layout->addWidget(button, 1);
    }
    // Maximum stops the row from growing past its size hint, so the segments do not spread over a
    // wide screen.
    row->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return row;
}

QProgressBar* thinProgressBar(int height, const QString& accessibleName) {
    const AppTheme& t = currentTheme();
    auto* bar = new QProgressBar;
    // A range of 0 to 0 is Qt's busy indicator, shown until a fraction above 0 arrives.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(height);
    bar->setAccessibleName(accessibleName);
    const int radius = height / 2;
    // The first arg() fills %1 and %2 with the colours; the second puts the radius into both %3
    // places.
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %3px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: %3px; }")
                           .arg(cssColor(withAlpha(t.scheme.primary, 0.15)), cssColor(t.scheme.primary))
                           .arg(radius));
    return bar;
}

void setBarFraction(QProgressBar* bar, double fraction) {
    // Zero and negative fractions mean that progress is unknown. 0.25 gives 250 of 1000, and 1.7
    // is capped at 1000. The range is set first, because QProgressBar ignores a value outside its
    // range.
    if (fraction > 0) {
        bar->setRange(0, 1000);
        setBarValue(bar, int(std::lround(std::min(1.0, fraction) * 1000)));
    } else {
        bar->setRange(0, 0);
    }
}

void setBarValue(QProgressBar* bar, int value) {
    if (bar->value() == value) return;
    // Updates are already off, here or in a parent, so setValue cannot paint. They are left off:
    // whoever turned them off turns them on again.
    if (!bar->updatesEnabled()) {
        bar->setValue(value);
        return;
    }
    bar->setUpdatesEnabled(false);  // setValue's own paint does nothing then
    bar->setValue(value);
    bar->setUpdatesEnabled(true);  // asks for a paint with the next frame
}

void clearLayout(QLayout* layout, TakenWidgets taken) {
    // Taking from the front until null empties the layout without an index that shifts. An item
    // without a widget, such as a stretch, is simply deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            if (taken == TakenWidgets::deleteNow) {
                delete w;
            } else {
                // The widget is out of the layout but lives until the event loop deletes it;
                // unless hidden, it would stay drawn over the new content.
                w->hide();
                w->deleteLater();
            }
        }
        delete item;
    }
}

}  // namespace fenwa
