#include "shell/shell_deps.h"

#include <QPointer>

#include "core/preferences.h"

namespace fenwa {
namespace standin {
namespace {

QString modeName(ThemeMode m) {
    switch (m) {
        case ThemeMode::light: return QStringLiteral("light");
        case ThemeMode::dark: return QStringLiteral("dark");
        default: return QStringLiteral("system");
    }
}

}  // namespace

ThemeMode ThemeModeNotifier::build() {
    loading_ = load();
    return ThemeMode::system;
}

QCoro::Task<void> ThemeModeNotifier::load() {
    QPointer<ThemeModeNotifier> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // build() publishes the default first
    if (!self) co_return;
    try {
        auto prefs = co_await Preferences::open();
        if (!self || changed_) co_return;
        const QString stored = prefs->getString(QStringLiteral("fenwa_theme_mode")).value_or(QString());
        const ThemeMode mode = stored == QLatin1String("light")  ? ThemeMode::light
                               : stored == QLatin1String("dark") ? ThemeMode::dark
                                                                 : ThemeMode::system;
        if (mode != state()) setState(mode);
    } catch (...) {
    }
}

QCoro::Task<void> ThemeModeNotifier::set(ThemeMode mode) {
    changed_ = true;
    setState(mode);
    auto prefs = co_await Preferences::open();
    co_await prefs->setString(QStringLiteral("fenwa_theme_mode"), modeName(mode));
}

AppPalette PaletteNotifier::build() {
    loading_ = load();
    return AppPalette::flame;
}

QCoro::Task<void> PaletteNotifier::load() {
    QPointer<PaletteNotifier> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // build() publishes the default first
    if (!self) co_return;
    try {
        auto prefs = co_await Preferences::open();
        if (!self || changed_) co_return;
        const auto stored = prefs->getString(QStringLiteral("fenwa_palette"));
        if (!stored) co_return;
        if (const auto palette = enumFromName<AppPalette>(*stored); palette && *palette != state()) setState(*palette);
    } catch (...) {
    }
}

QCoro::Task<void> PaletteNotifier::set(AppPalette palette) {
    changed_ = true;
    setState(palette);
    auto prefs = co_await Preferences::open();
    co_await prefs->setString(QStringLiteral("fenwa_palette"), enumName(palette));
}

}  // namespace standin

namespace deps {
ShellHooks& shellHooks() {
    static ShellHooks hooks;
    return hooks;
}
}  // namespace deps

}  // namespace fenwa
