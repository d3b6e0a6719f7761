#pragma once

// Which section the main window shows and which tab the Compress and Settings sections show.
// Never stored: every start shows the Compress section with both tabs at 0.

#include "core/providers.h"
#include "model/enums.h"

namespace fenwa {

// Holds one value; setting the value it already holds publishes nothing.
template <class T>
class NavigationValueNotifier : public Notifier<T> {
public:
    void set(T value) {
        if (!(value == this->state())) this->setState(std::move(value));
    }

protected:
    T build() override { return T{}; }
};

class AppNavNotifier : public NavigationValueNotifier<AppNav> {
protected:
    AppNav build() override { return AppNav::pipeline; }
};

// 0 single-file pipeline, 1 batch, 2 watch folders.
class PipelineTabNotifier : public NavigationValueNotifier<int> {};

// 0 Settings, 1 Profiles, 2 Cloud, 3 MCP, 4 CLI.
class SettingsTabNotifier : public NavigationValueNotifier<int> {};

inline constexpr int kCloudSettingsTab = 2;

inline const NotifierProvider<AppNavNotifier> appNavProvider("appNav");
inline const NotifierProvider<PipelineTabNotifier> pipelineTabProvider("pipelineTab");
inline const NotifierProvider<SettingsTabNotifier> settingsTabProvider("settingsTab");

void openHelpSection(ProviderContainer& container);
void selectCloudSettingsTab(ProviderContainer& container);
// The Cloud tab of Settings, then the Settings section.
void openCloudSettings(ProviderContainer& container);

}  // namespace fenwa
