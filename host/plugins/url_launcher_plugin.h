#pragma once

namespace fenwa::engine {
class PluginRegistrar;
}

namespace fenwa::host {

// "url_launcher": opens web pages, mail links and files with their default handler.
void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar);

}  // namespace fenwa::host
