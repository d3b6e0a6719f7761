/*
 * Checks URLs and opens them through the desktop, with one well-formedness test for both methods.
 * The test covers syntax and scheme only, so a positive check does not promise that a handler
 * exists.
 */
#include "url_launcher_plugin.h"

#include <QDesktopServices>
#include <QUrl>

#include "engine/plugin_registrar.h"
#include "plugin_support.h"

namespace fenwa::host {

void registerUrlLauncherPlugin(engine::PluginRegistrar* registrar) {
    auto* channel = registrar->registerPlugin(QString(protocol::kUrlLauncherChannel));
    channel->setMethodCallHandler([](const QString& method, const QVariant& args, const engine::MethodReply& reply) {
        namespace u = protocol::url_launcher;
        const QUrl url(args.toMap().value(QString(u::kUrl)).toString(), QUrl::StrictMode);
        // "example/page" parses as a relative URL but has no scheme, so it is refused.
        const bool wellFormed = url.isValid() && !url.scheme().isEmpty();
        if (method == u::kCanLaunchUrl) return reply.success(wellFormed);
        if (method == u::kLaunchUrl) {
            if (!wellFormed) return replyBadArguments(reply, QStringLiteral("Not a valid URL"));
            // A failed launch is a successful reply carrying false.
            return reply.success(QDesktopServices::openUrl(url));
        }
        reply.notImplemented();
    });
}

}  // namespace fenwa::host
