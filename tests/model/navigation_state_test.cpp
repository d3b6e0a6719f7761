/*
 * Checks the navigation state held in a ProviderContainer: its starting values, and which changes
 * reach listeners when a helper opens a section or tab. The recorded texts fix both the number and
 * the order of notifications.
 */
#include <gtest/gtest.h>

#include "model/navigation_state.h"

using namespace fenwa;

TEST(NavigationState, StartsOnCompressWithFirstTabs) {
    ProviderContainer c;
    EXPECT_EQ(c.read(appNavProvider), AppNav::pipeline);
    EXPECT_EQ(c.read(pipelineTabProvider), 0);
    EXPECT_EQ(c.read(settingsTabProvider), 0);
}

TEST(NavigationState, OpenCloudSettingsFromAnotherSettingsTab) {
    ProviderContainer c;
    std::vector<QString> seen;
    auto nav = c.listen(appNavProvider, [&](const AppNav&, const AppNav& next) { seen.push_back("nav " + enumName(next)); });
    auto tab = c.listen(settingsTabProvider, [&](const int&, const int& next) { seen.push_back("tab " + QString::number(next)); });
    c.notifier(appNavProvider).set(AppNav::settings);
    c.notifier(settingsTabProvider).set(3);
    // Drops the notifications from the set-up, so the comparisons below see the helpers' effects
    // alone.
    seen.clear();

    openCloudSettings(c);
    EXPECT_EQ(c.read(settingsTabProvider), 2);
    EXPECT_EQ(c.read(appNavProvider), AppNav::settings);
    EXPECT_EQ(seen, (std::vector<QString>{"tab 2"}));  // the section was already shown: nothing else published

    openHelpSection(c);
    // Both calls aim at the help section, yet one entry is recorded, since setting an equal value
    // publishes nothing.
    c.notifier(appNavProvider).set(AppNav::help);
    EXPECT_EQ(seen, (std::vector<QString>{"tab 2", "nav help"}));
    EXPECT_EQ(c.read(settingsTabProvider), 2);  // kept for the rest of the run

    // A fresh container begins with the defaults again, so the selection is not stored between
    // runs.
    ProviderContainer restarted;
    EXPECT_EQ(restarted.read(appNavProvider), AppNav::pipeline);
    EXPECT_EQ(restarted.read(settingsTabProvider), 0);
}
