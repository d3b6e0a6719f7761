#pragma once

#include <QPushButton>

#include "core/providers.h"
#include "model/settings_notifiers.h"

namespace fenwa {

// The mode after the given one: system -> light -> dark -> system.
ThemeMode nextThemeMode(ThemeMode mode);
QString themeModeTooltip(ThemeMode mode);

// Shows the current theme mode and switches to the next one when pressed.
class ThemeModeButton : public QPushButton {
    Q_OBJECT
public:
    explicit ThemeModeButton(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void refresh();
    ProviderContainer& container_;
};

}  // namespace fenwa
