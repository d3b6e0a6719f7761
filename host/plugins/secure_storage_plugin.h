#pragma once

namespace fenwa::engine {
class PluginRegistrar;
}

namespace fenwa::host {

// "secure_storage": the per-user credential store: QtKeychain over the Secret Service, never a plain-text fallback.
void registerSecureStoragePlugin(engine::PluginRegistrar* registrar);

}  // namespace fenwa::host
