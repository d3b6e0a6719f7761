/*
 * Keeps one tray icon and one context menu for the channel and reports clicks on either as events.
 * The icon object is made by the first call that sets its picture or tooltip, the menu by the
 * first call that sets its items. The menu is not attached to the icon: the application opens it
 * with a separate call, for example after the right-click event.
 */
#include "tray_plugin.h"

#include <QCursor>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include "engine/plugin_registrar.h"
#include "plugin_support.h"

namespace fenwa::host {

namespace t = protocol::tray;

namespace {

class TrayPlugin : public ChannelPlugin {
public:
    using ChannelPlugin::ChannelPlugin;
    // The icon is a child of this object and goes with it; the menu has no parent and needs this
    // delete, which does nothing when no menu was made.
    ~TrayPlugin() override { delete menu_; }

private:
    void handle(const QString& method, const QVariantMap& args, const engine::MethodReply& reply) override {
        if (method == t::kIsAvailable) return reply.success(QSystemTrayIcon::isSystemTrayAvailable());
        if (method == t::kDestroy) {
            // The menu stays, and a later call can make a new icon. Resetting the pointer is what
            // lets ensureIcon do so.
            delete icon_;
            icon_ = nullptr;
            return reply.success();
        }
        if (method == t::kSetIcon) {
            if (!QSystemTrayIcon::isSystemTrayAvailable())
                return reply.error(QString(protocol::kErrorUnavailable), QStringLiteral("No system tray is available"));
            const QString path = args.value(QString(t::kPath)).toString();
            const QPixmap pixmap(path);
            // A missing or unreadable file gives a null pixmap; returning here leaves the current
            // icon as it was.
            if (pixmap.isNull()) return reply.error(QStringLiteral("bad_icon"), QStringLiteral("Cannot read the tray icon ") + path);
            ensureIcon()->setIcon(QIcon(pixmap));
            icon_->show();
            return reply.success();
        }
        if (method == t::kSetToolTip) {
            // When this comes before any picture, the icon object exists but stays hidden until
            // the set-icon call shows it.
            ensureIcon()->setToolTip(args.value(QString(t::kToolTip)).toString());
            return reply.success();
        }
        if (method == t::kSetContextMenu) {
            const QVariantList items = args.value(QString(t::kItems)).toList();
            if (menu_ == nullptr) menu_ = new QMenu();
            // Also deletes the old actions, which the menu owns, and with them their click
            // connections.
            menu_->clear();
            for (const QVariant& item : items) {
                const QVariantMap entry = item.toMap();
                if (entry.value(QString(t::kSeparator)).toBool()) {
                    menu_->addSeparator();
                    continue;
                }
                const QString key = entry.value(QString(t::kKey)).toString();
                QAction* action = menu_->addAction(entry.value(QString(t::kLabel)).toString());
                action->setObjectName(key);
                // The key is captured by value because the entry map is gone by the time of the
                // click.
                connect(action, &QAction::triggered, this, [this, key] {
                    channel_->sendEvent(QString(t::kEventMenuItemClick), QVariantMap{{QString(t::kKey), key}});
                });
            }
            return reply.success();
        }
        if (method == t::kPopUpContextMenu) {
            // popup() returns at once, so the reply does not wait for the menu to close.
            if (menu_ != nullptr && !menu_->isEmpty()) menu_->popup(QCursor::pos());
            return reply.success();
        }
        reply.notImplemented();
    }

    QSystemTrayIcon* ensureIcon() {
        if (icon_ == nullptr) {
            icon_ = new QSystemTrayIcon(this);
            // Connected once per icon object, so repeated calls do not double the events. Other
            // reasons, such as a double or middle click, send nothing.
            connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) channel_->sendEvent(QString(t::kEventMouseDown));
                else if (reason == QSystemTrayIcon::Context) channel_->sendEvent(QString(t::kEventRightMouseDown));
            });
        }
        return icon_;
    }

    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;  // a top-level popup: not owned by the channel
};

}  // namespace

void registerTrayPlugin(engine::PluginRegistrar* registrar) {
    // The pointer need not be kept: the base class makes the channel the owner.
    new TrayPlugin(registrar->registerPlugin(QString(protocol::kTrayChannel)));
}

}  // namespace fenwa::host
