/*
 * Answers queries about the screens and the cursor from Qt's state at the time of the call and
 * keeps nothing in between. Both display queries build their entries with displayMap, so a single
 * display and a list of them share one form.
 */
#include "screen_plugin.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "engine/plugin_registrar.h"
#include "plugin_support.h"

namespace fenwa::host {

namespace {

QVariantMap displayMap(const QScreen* screen) {
    namespace s = protocol::screen;
    // Qt gives device-independent pixels: a panel 3840 pixels wide at a scale factor of 2 has
    // width 1920 here.
    const QRect g = screen->geometry();
    // Leaves out space reserved by panels: a 40-pixel bar below a 1920x1080 screen gives a visible
    // height of 1040.
    const QRect v = screen->availableGeometry();
    return {{QString(s::kName), screen->name()},
            {QString(protocol::kX), g.x()},
            {QString(protocol::kY), g.y()},
            {QString(protocol::kWidth), g.width()},
            {QString(protocol::kHeight), g.height()},
            {QString(s::kVisibleX), v.x()},
            {QString(s::kVisibleY), v.y()},
            {QString(s::kVisibleWidth), v.width()},
            {QString(s::kVisibleHeight), v.height()},
            {QString(s::kScaleFactor), screen->devicePixelRatio()}};
}

}  // namespace

void registerScreenPlugin(engine::PluginRegistrar* registrar) {
    auto* channel = registrar->registerPlugin(QString(protocol::kScreenChannel));
    channel->setMethodCallHandler([](const QString& method, const QVariant&, const engine::MethodReply& reply) {
        namespace s = protocol::screen;
        if (method == s::kGetPrimaryDisplay) {
            const QScreen* primary = QGuiApplication::primaryScreen();
            if (primary == nullptr) return reply.error(QString(protocol::kErrorUnavailable), QStringLiteral("No screen"));
            return reply.success(displayMap(primary));
        }
        if (method == s::kGetAllDisplays) {
            QVariantList displays;
            // With no screens this is an empty list and a success, unlike the primary display
            // query.
            for (const QScreen* screen : QGuiApplication::screens()) displays.append(displayMap(screen));
            return reply.success(displays);
        }
        if (method == s::kGetCursorScreenPoint) {
            const QPoint p = QCursor::pos();
            return reply.success(QVariantMap{{QString(protocol::kX), p.x()}, {QString(protocol::kY), p.y()}});
        }
        reply.notImplemented();
    });
}

}  // namespace fenwa::host
