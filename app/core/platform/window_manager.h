#pragma once

#include <QFuture>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include "engine/channel_protocol.h"

namespace fenwa::engine {
class MethodChannel;
}

namespace fenwa {

// The application's handle on its one top-level window (the "window_manager" channel). Sizes are
// logical pixels. Every call completes asynchronously; a failure rethrows engine::ChannelError.
class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QFuture<void> waitUntilReadyToShow() = 0;
    virtual QFuture<bool> isVisible() = 0;
    virtual QFuture<bool> isFocused() = 0;
    virtual QFuture<bool> isMinimized() = 0;
    virtual QFuture<bool> isMaximized() = 0;
    virtual QFuture<bool> isFullScreen() = 0;
    virtual QFuture<void> show() = 0;
    virtual QFuture<void> hide() = 0;
    virtual QFuture<void> focus() = 0;
    virtual QFuture<void> minimize() = 0;
    virtual QFuture<void> restore() = 0;
    virtual QFuture<void> unmaximize() = 0;
    virtual QFuture<void> setFullScreen(bool on) = 0;
    virtual QFuture<void> setSize(QSize size) = 0;
    virtual QFuture<void> setMinimumSize(QSize size) = 0;
    virtual QFuture<void> center() = 0;
    virtual QFuture<void> setTitle(const QString& title) = 0;
    // While set, the close button only delivers the "close" event.
    virtual QFuture<void> setPreventClose(bool prevent) = 0;
    virtual QFuture<QRect> bounds() = 0;
    // Completes before the window goes; the host then ends the process with exit code 0.
    virtual QFuture<void> destroy() = 0;

signals:
    // One of protocol::window_manager::kEvent*: "close", "minimize", "focus", ...
    void windowEvent(const QString& event);
};

class ChannelWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit ChannelWindowManager(engine::MethodChannel* channel, QObject* parent = nullptr);

    QFuture<void> waitUntilReadyToShow() override;
    QFuture<bool> isVisible() override;
    QFuture<bool> isFocused() override;
    QFuture<bool> isMinimized() override;
    QFuture<bool> isMaximized() override;
    QFuture<bool> isFullScreen() override;
    QFuture<void> show() override;
    QFuture<void> hide() override;
    QFuture<void> focus() override;
    QFuture<void> minimize() override;
    QFuture<void> restore() override;
    QFuture<void> unmaximize() override;
    QFuture<void> setFullScreen(bool on) override;
    QFuture<void> setSize(QSize size) override;
    QFuture<void> setMinimumSize(QSize size) override;
    QFuture<void> center() override;
    QFuture<void> setTitle(const QString& title) override;
    QFuture<void> setPreventClose(bool prevent) override;
    QFuture<QRect> bounds() override;
    QFuture<void> destroy() override;

private:
    engine::MethodChannel* channel_;
};

}  // namespace fenwa
