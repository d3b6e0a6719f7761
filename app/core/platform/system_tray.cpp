/*
 * Carries the tray interface over a channel in both directions: methods become requests with a map
 * of arguments, and channel events become Qt signals. Listening starts in the constructor, so
 * owners should connect to the signals before events are expected.
 */
#include "core/platform/system_tray.h"

#include <QVariantMap>

#include "core/platform/channel_call.h"

namespace fenwa {

using namespace platform_detail;
namespace t = protocol::tray;

ChannelSystemTray::ChannelSystemTray(engine::MethodChannel* channel, QObject* parent)
    : SystemTray(parent), channel_(channel) {
    // With this object as the context, the connection ends when it is destroyed, so the lambda
    // does not run on a dead object.
    connect(channel_, &engine::MethodChannel::eventReceived, this, [this](const QString& event, const QVariant& args) {
        // Other event names are ignored. A menu click without a key is passed on with an empty
        // one.
        if (event == t::kEventMouseDown) emit mouseDown();
        else if (event == t::kEventRightMouseDown) emit rightMouseDown();
        else if (event == t::kEventMenuItemClick) emit menuItemClicked(args.toMap().value(QString(t::kKey)).toString());
    });
}

QFuture<bool> ChannelSystemTray::isAvailable() { return callBool(channel_, t::kIsAvailable); }

QFuture<void> ChannelSystemTray::setIcon(const QString& path) {
    return callVoid(channel_, t::kSetIcon, QVariantMap{{QString(t::kPath), path}});
}

QFuture<void> ChannelSystemTray::setToolTip(const QString& toolTip) {
    return callVoid(channel_, t::kSetToolTip, QVariantMap{{QString(t::kToolTip), toolTip}});
}

QFuture<void> ChannelSystemTray::setContextMenu(const QList<TrayMenuItem>& items) {
    QVariantList list;
    for (const auto& item : items) {
        // A separator sends its flag alone, dropping any key or label; an ordinary entry sends
        // both texts and no flag.
        if (item.separator) list.append(QVariantMap{{QString(t::kSeparator), true}});
        else list.append(QVariantMap{{QString(t::kKey), item.key}, {QString(t::kLabel), item.label}});
    }
    return callVoid(channel_, t::kSetContextMenu, QVariantMap{{QString(t::kItems), list}});
}

QFuture<void> ChannelSystemTray::popUpContextMenu() { return callVoid(channel_, t::kPopUpContextMenu); }
QFuture<void> ChannelSystemTray::destroy() { return callVoid(channel_, t::kDestroy); }

}  // namespace fenwa
