/*
 * Switches the visible section or tab by setting the notifiers that hold them.
 */
#include "model/navigation_state.h"

namespace fenwa {

void openHelpSection(ProviderContainer& container) { container.notifier(appNavProvider).set(AppNav::help); }

void selectCloudSettingsTab(ProviderContainer& container) { container.notifier(settingsTabProvider).set(kCloudSettingsTab); }

void openCloudSettings(ProviderContainer& container) {
    // The tab is set first, so Settings is already on Cloud when it opens.
    selectCloudSettingsTab(container);
    container.notifier(appNavProvider).set(AppNav::settings);
}

}  // namespace fenwa
