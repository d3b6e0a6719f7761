#pragma once

namespace fenwa::engine {
class PluginRegistrar;
}

namespace fenwa::host {

// "webview": the in-app web view (QtWebEngine when built with it), created lazily.
void registerWebviewPlugin(engine::PluginRegistrar* registrar);

}  // namespace fenwa::host
