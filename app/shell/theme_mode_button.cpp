/*
 * Draws a small icon button that shows the theme mode held in themeModeProvider and steps it on
 * each click. A click only writes nextThemeMode of the current value to the provider; refresh
 * reads the provider back, so a change made elsewhere shows here as well.
 */
#include "shell/theme_mode_button.h"

#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

ThemeMode nextThemeMode(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::system: return ThemeMode::light;
        case ThemeMode::light: return ThemeMode::dark;
        default: return ThemeMode::system;
    }
}

QString themeModeTooltip(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::system: return QStringLiteral("System theme — tap for Light");
        case ThemeMode::light: return QStringLiteral("Light theme — tap for Dark");
        default: return QStringLiteral("Dark theme — tap for System");
    }
}

ThemeModeButton::ThemeModeButton(ProviderContainer& container, QWidget* parent) : QPushButton(parent), container_(container) {
    setProperty("kind", QStringLiteral("icon"));
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    watch(this, container_, themeModeProvider, [this](const ThemeMode&) { refresh(); });
    // The icon is painted in the theme's muted text colour, so it has to be made anew when the
    // theme changes, even if the mode is the same.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &ThemeModeButton::refresh);
    connect(this, &QPushButton::clicked, this, [this] {
        container_.notifier(themeModeProvider).set(nextThemeMode(container_.read(themeModeProvider)));
    });
}

void ThemeModeButton::refresh() {
    const ThemeMode mode = container_.read(themeModeProvider);
    const char32_t code = mode == ThemeMode::system ? 0xF390 : mode == ThemeMode::light ? 0xF185 : 0xF186;
    setIcon(makeIcon(icons::solid(code), 16, currentTheme().mutedText()));
    setIconSize(QSize(16, 16));
    setToolTip(themeModeTooltip(mode));
    setAccessibleName(themeModeTooltip(mode));
}

}  // namespace fenwa
