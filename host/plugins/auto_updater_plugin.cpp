/*
 * Claims its channel and answers each call on it, whatever the method or arguments, with the
 * unavailable error, so that callers still get a reply.
 */
#include "auto_updater_plugin.h"

#include "engine/plugin_registrar.h"
#include "plugin_support.h"

namespace fenwa::host {

void registerAutoUpdaterPlugin(engine::PluginRegistrar* registrar) {
    auto* channel = registrar->registerPlugin(QString(protocol::kAutoUpdaterChannel));
    channel->setMethodCallHandler([](const QString&, const QVariant&, const engine::MethodReply& reply) {
        reply.error(QString(protocol::kErrorUnavailable), QStringLiteral("Updates are installed from the download page"));
    });
}

}  // namespace fenwa::host
