#pragma once

// Small pieces the screens build their faces from: icon and text labels, rows, text buttons.

#include <QColor>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/box_layout.h"

class QLabel;
class QLayout;
class QProgressBar;
class QPushButton;
class QWidget;

namespace fenwa {

QLabel* iconLabel(IconGlyph glyph, const QColor& color, int size = 16);
QLabel* textLabel(const QString& text, const TextStyle& style, std::optional<QColor> color = std::nullopt);
// A label cut to at most the given lines; the whole text is its tooltip and accessible name.
QLabel* wrappedLabel(const QString& text, int lines, const TextStyle& style, const QColor& color);
// A warning icon beside a word-wrapped text in the strong warning colour (what a screen says of a
// stored list it could not read, and the like); the text is its accessible name.
QWidget* warningNotice(const QString& text, const QString& objectName);
// The items side by side in a widget without margins, then a stretch unless `trailingStretch` is false.
QWidget* rowOf(std::initializer_list<LayoutItem> items, bool trailingStretch = true, int spacing = 8);
// The items one under the other in a widget without margins.
QWidget* columnOf(std::initializer_list<LayoutItem> items, int spacing = 0);
QPushButton* textButton(const QString& text, std::function<void()> onPress);
// A filled button in the colour, with an optional icon, in the text colour on that fill.
QPushButton* filledButton(const QString& text, std::optional<IconGlyph> icon, const QColor& color,
                          std::function<void()> onPress);
// Segments side by side, exactly one checked; choosing one calls onChoose with its index.
QWidget* segmentedButtons(const QStringList& labels, int current, std::function<void(int)> onChoose);
// A thin progress bar in the primary colour: determinate with `fraction` above 0, else indeterminate.
QProgressBar* thinProgressBar(int height, const QString& accessibleName);
void setBarFraction(QProgressBar* bar, double fraction);
// QProgressBar::setValue paints the bar at once, a paint and a round trip to the display server on
// every step of a run; this sets the value and leaves the paint to the next frame.
void setBarValue(QProgressBar* bar, int value);

// What clearLayout does with the widgets it takes out.
enum class TakenWidgets {
    deleteNow,
    hideAndDeleteLater,  // one of them may be the sender of what runs now
};
// Empties `layout` before it is filled again: every item, and the widget it holds.
void clearLayout(QLayout* layout, TakenWidgets taken = TakenWidgets::deleteNow);

}  // namespace fenwa
