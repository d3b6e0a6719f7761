/*
 * Drives the window through a method channel: each operation sends one named call and returns a
 * future for its completion or its converted reply. No window state is cached here, so every query
 * is a round trip to the host. Events from the channel are passed on as a signal carrying the
 * event's name.
 */
#include "core/platform/window_manager.h"

#include <QVariantMap>

#include "core/platform/channel_call.h"

namespace fenwa {

using namespace platform_detail;
namespace wm = protocol::window_manager;

namespace {
// Both size setters build their arguments here and so share the same keys: 800 by 600 is sent as
// width 800 and height 600.
QVariantMap sizeArgs(QSize size) {
    return {{QString(protocol::kWidth), size.width()}, {QString(protocol::kHeight), size.height()}};
}
QVariantMap valueArgs(bool value) { return {{QString(protocol::kValue), value}}; }
}  // namespace

// The channel is held as a raw pointer and not owned; it must be non-null here and outlive the
// calls made through it.
ChannelWindowManager::ChannelWindowManager(engine::MethodChannel* channel, QObject* parent)
    : WindowManager(parent), channel_(channel) {
    // Event names are forwarded unfiltered and their arguments dropped. With this object as
    // context, the connection ends when it is destroyed.
    connect(channel_, &engine::MethodChannel::eventReceived, this,
            [this](const QString& event, const QVariant&) { emit windowEvent(event); });
}

QFuture<void> ChannelWindowManager::waitUntilReadyToShow() { return callVoid(channel_, wm::kWaitUntilReadyToShow); }
QFuture<bool> ChannelWindowManager::isVisible() { return callBool(channel_, wm::kIsVisible); }
QFuture<bool> ChannelWindowManager::isFocused() { return callBool(channel_, wm::kIsFocused); }
QFuture<bool> ChannelWindowManager::isMinimized() { return callBool(channel_, wm::kIsMinimized); }
QFuture<bool> ChannelWindowManager::isMaximized() { return callBool(channel_, wm::kIsMaximized); }
QFuture<bool> ChannelWindowManager::isFullScreen() { return callBool(channel_, wm::kIsFullScreen); }
QFuture<void> ChannelWindowManager::show() { return callVoid(channel_, wm::kShow); }
QFuture<void> ChannelWindowManager::hide() { return callVoid(channel_, wm::kHide); }
QFuture<void> ChannelWindowManager::focus() { return callVoid(channel_, wm::kFocus); }
QFuture<void> ChannelWindowManager::minimize() { return callVoid(channel_, wm::kMinimize); }
QFuture<void> ChannelWindowManager::restore() { return callVoid(channel_, wm::kRestore); }
QFuture<void> ChannelWindowManager::unmaximize() { return callVoid(channel_, wm::kUnmaximize); }
QFuture<void> ChannelWindowManager::setFullScreen(bool on) { return callVoid(channel_, wm::kSetFullScreen, valueArgs(on)); }
QFuture<void> ChannelWindowManager::setSize(QSize size) { return callVoid(channel_, wm::kSetSize, sizeArgs(size)); }
QFuture<void> ChannelWindowManager::setMinimumSize(QSize size) {
    return callVoid(channel_, wm::kSetMinimumSize, sizeArgs(size));
}
QFuture<void> ChannelWindowManager::center() { return callVoid(channel_, wm::kCenter); }
QFuture<void> ChannelWindowManager::setTitle(const QString& title) {
    return callVoid(channel_, wm::kSetTitle, QVariantMap{{QString(wm::kTitle), title}});
}
QFuture<void> ChannelWindowManager::setPreventClose(bool prevent) {
    return callVoid(channel_, wm::kSetPreventClose, valueArgs(prevent));
}
// A missing or non-numeric entry reads as 0, so a reply that is not a map gives QRect(0, 0, 0, 0)
// and no error. QRect takes a size here, not a far corner: x 10 and width 800 give a right() of
// 809.
QFuture<QRect> ChannelWindowManager::bounds() {
    return call(channel_, wm::kGetBounds).then([](const QVariant& value) {
        const QVariantMap m = value.toMap();
        return QRect(m.value(QString(protocol::kX)).toInt(), m.value(QString(protocol::kY)).toInt(),
                     m.value(QString(protocol::kWidth)).toInt(), m.value(QString(protocol::kHeight)).toInt());
    });
}
QFuture<void> ChannelWindowManager::destroy() { return callVoid(channel_, wm::kDestroy); }

}  // namespace fenwa
