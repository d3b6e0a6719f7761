/*
 * Turns on drop acceptance for the registrar's window at registration and lets channel calls
 * switch it afterwards.
 */
#include "desktop_drop_plugin.h"

#include <QPointer>
#include <QWidget>

#include "engine/plugin_registrar.h"
#include "plugin_support.h"

namespace fenwa::host {

void registerDesktopDropPlugin(engine::PluginRegistrar* registrar) {
    auto* channel = registrar->registerPlugin(QString(protocol::kDesktopDropChannel));
    // Becomes null when the window is destroyed; a later call then changes nothing but still
    // succeeds.
    QPointer<QWidget> window(registrar->window());
    if (window) window->setAcceptDrops(true);
    channel->setMethodCallHandler([window](const QString& method, const QVariant& args, const engine::MethodReply& reply) {
        if (method == protocol::desktop_drop::kSetEnabled) {
            // A missing value converts to false and turns drops off.
            if (window) window->setAcceptDrops(args.toMap().value(QString(protocol::kValue)).toBool());
            return reply.success();
        }
        reply.notImplemented();
    });
}

}  // namespace fenwa::host
