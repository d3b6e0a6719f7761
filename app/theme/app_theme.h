#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <vector>

#include "theme/app_colors.h"
#include "theme/color_scheme.h"

class QVariantAnimation;
class QWidget;

namespace fenwa {

struct TextStyle {
    double size = 13;
    int weight = 400;
    double letterSpacing = 0;
    double lineHeight = 1.4;
    QColor color;
    QFont font() const;
    // Style-sheet fragment: font family, size, weight and colour.
    QString css() const;
};

struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall, headlineLarge, headlineMedium, headlineSmall, titleLarge,
        titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium, labelSmall;
};

TextTheme buildTextTheme(const ColorScheme& scheme);

// One brightness of the application's look: colour roles, tokens, text styles and the Qt realisation.
struct AppTheme {
    bool dark = false;
    QString palette;
    ColorScheme scheme;
    AppColors colors;
    TextTheme text;

    QColor mutedText() const { return scheme.onSurfaceVariant; }
    QColor inputFill() const;
    QColor menuBackground() const;
    QColor navigationBarBackground() const;
    QPalette qpalette() const;
    QString styleSheet() const;
};

// The theme of a brightness and a palette (by its stored name, "flame", ...).
AppTheme buildAppTheme(bool dark, const QString& palette);
inline AppTheme buildLightTheme(const QString& palette) { return buildAppTheme(false, palette); }
inline AppTheme buildDarkTheme(const QString& palette) { return buildAppTheme(true, palette); }

// The theme on screen. Components that paint themselves read it and repaint on `changed`.
class ThemeHub : public QObject {
    Q_OBJECT
public:
    static ThemeHub& instance();
    const AppTheme& theme() const { return theme_; }
    // Installs the theme: the application's palette and style sheet, then `changed`.
    //
    // The first theme's style sheet is the application's. A later one goes on each window instead
    // (and on windows that open later, as they are first polished): Qt restyles a window's widgets
    // once or twice for a window's sheet, but once per ancestor for the application's, which held
    // the event loop for a tenth of a second and more on a screen of nested cards.
    void apply(const AppTheme& theme);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeHub();
    // Puts the current sheet on the window unless it carries a sheet of its own.
    void styleWindow(QWidget* window);
    AppTheme theme_;
    QString sheet_;           // the current theme's style sheet
    QString applicationSheet_;  // empty until the first theme is installed
    std::vector<QPointer<QWidget>> styledWindows_;
    // Windows hidden at a change of theme, styled when they show again: restyling a window
    // polishes every widget in it, and a kept dialog would add its widgets to every change.
    // Each with the sheet it had then: one its owner replaced since is left to the owner.
    struct StaleWindow {
        QPointer<QWidget> window;
        QString sheet;
    };
    std::vector<StaleWindow> staleWindows_;
    void markStale(QWidget* window);
};

inline const AppTheme& currentTheme() { return ThemeHub::instance().theme(); }
inline const AppColors& appColors() { return ThemeHub::instance().theme().colors; }

// Whether the platform asks for reduced motion (animations then complete at once).
bool reducedMotion();
void setReducedMotionForTesting(std::optional<bool> value);
// Runs the animation from `current` to `target`; with reduced motion sets `current` at once and repaints.
void animateValue(QVariantAnimation& animation, double& current, double target, QWidget* repaint);

// Colour with the given opacity.
QColor withAlpha(const QColor& c, double opacity);
// Style-sheet text settings of a widget (font and colour): a widget's own style sheet wins over
// setFont once the application has a style sheet, so text styles go through here.
QString fontCss(const QString& family, double pixelSize, int weight, double letterSpacing = 0);
void styleText(QWidget* widget, const QString& family, double pixelSize, int weight, const QColor& color,
               double letterSpacing = 0);
void styleText(QWidget* widget, const TextStyle& style, std::optional<QColor> color = std::nullopt);
QString cssColor(const QColor& c);

}  // namespace fenwa
