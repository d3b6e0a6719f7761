#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

namespace fenwa::engine {
class MethodChannel;
}

namespace fenwa {

// One entry of the tray's context menu: a labelled entry with its key, or a separator.
struct TrayMenuItem {
    QString key;
    QString label;
    bool separator = false;

    static TrayMenuItem entry(QString key, QString label) { return {std::move(key), std::move(label), false}; }
    static TrayMenuItem separatorLine() { return {{}, {}, true}; }
    bool operator==(const TrayMenuItem&) const = default;
};

// The system tray icon (the "tray_manager" channel). setIcon fails when the desktop has no tray.
class SystemTray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QFuture<bool> isAvailable() = 0;
    virtual QFuture<void> setIcon(const QString& path) = 0;
    virtual QFuture<void> setToolTip(const QString& toolTip) = 0;
    virtual QFuture<void> setContextMenu(const QList<TrayMenuItem>& items) = 0;
    virtual QFuture<void> popUpContextMenu() = 0;
    virtual QFuture<void> destroy() = 0;

signals:
    void mouseDown();
    void rightMouseDown();
    void menuItemClicked(const QString& key);
};

class ChannelSystemTray : public SystemTray {
    Q_OBJECT
public:
    explicit ChannelSystemTray(engine::MethodChannel* channel, QObject* parent = nullptr);
    QFuture<bool> isAvailable() override;
    QFuture<void> setIcon(const QString& path) override;
    QFuture<void> setToolTip(const QString& toolTip) override;
    QFuture<void> setContextMenu(const QList<TrayMenuItem>& items) override;
    QFuture<void> popUpContextMenu() override;
    QFuture<void> destroy() override;

private:
    engine::MethodChannel* channel_;
};

}  // namespace fenwa
