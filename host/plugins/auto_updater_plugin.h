#pragma once

namespace fenwa::engine {
class PluginRegistrar;
}

namespace fenwa::host {

// "auto_updater": registered for completeness; updates are not installed by the host.
void registerAutoUpdaterPlugin(engine::PluginRegistrar* registrar);

}  // namespace fenwa::host
