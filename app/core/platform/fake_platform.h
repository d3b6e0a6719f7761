/*
 * A test sets the public fields to choose the answers, passes the clients to the code under test,
 * and then reads the fields and logs to see what happened. Host events are raised by hand through
 * small methods that emit the client's own signals. The fakes do not know each other; one owner
 * object holds them all and supplies the pointers.
 */
#pragma once

// In-memory platform clients for tests: every call completes at once and is recorded.

#include <QMap>
#include <QStringList>

#include "core/platform/platform_clients.h"
#include "core/platform/screen_info.h"
#include "core/platform/secure_storage.h"
#include "core/platform/system_tray.h"
#include "core/platform/url_launcher.h"
#include "core/platform/web_view_service.h"
#include "core/platform/window_manager.h"

namespace fenwa {

// Records each call as text ("setSize 1100x700", "hide", ...) and keeps the window's state.
class FakeWindowManager : public WindowManager {
    Q_OBJECT
public:
    using WindowManager::WindowManager;
    // Holds the actions in call order; the state queries and bounds leave no entry.
    QStringList calls;
    // The window starts hidden and unfocused. No method here sets maximized to true, so a test
    // that needs it sets the field itself.
    bool visible = false, focused = false, minimized = false, maximized = false, fullScreen = false;
    // preventClose is only stored: sendEvent("close") emits the event whatever its value.
    bool preventClose = false, destroyed = false;
    // What bounds returns. setSize changes its size, while center is logged without moving it.
    QRect geometry{10, 10, 1280, 720};
    // Invalid (-1x-1) until setMinimumSize is called.
    QSize minimumSize;
    QString title;

    // Delivers a window event as the host would ("close", "minimize", "focus", ...).
    void sendEvent(const QString& event) { emit windowEvent(event); }

    // Ready at once, and does not make the window visible.
    QFuture<void> waitUntilReadyToShow() override { return done("waitUntilReadyToShow"); }
    // The queries copy the field at the time of the call, so a later change does not alter a
    // future already returned.
    QFuture<bool> isVisible() override { return QtFuture::makeReadyFuture(visible); }
    QFuture<bool> isFocused() override { return QtFuture::makeReadyFuture(focused); }
    QFuture<bool> isMinimized() override { return QtFuture::makeReadyFuture(minimized); }
    QFuture<bool> isMaximized() override { return QtFuture::makeReadyFuture(maximized); }
    QFuture<bool> isFullScreen() override { return QtFuture::makeReadyFuture(fullScreen); }
    QFuture<void> show() override;
    QFuture<void> hide() override;
    QFuture<void> focus() override;
    QFuture<void> minimize() override;
    QFuture<void> restore() override;
    QFuture<void> unmaximize() override;
    QFuture<void> setFullScreen(bool on) override;
    QFuture<void> setSize(QSize size) override;
    QFuture<void> setMinimumSize(QSize size) override;
    QFuture<void> center() override { return done("center"); }
    QFuture<void> setTitle(const QString& text) override;
    QFuture<void> setPreventClose(bool prevent) override;
    QFuture<QRect> bounds() override { return QtFuture::makeReadyFuture(geometry); }
    QFuture<void> destroy() override;

private:
    QFuture<void> done(const QString& call);
};

// Both queries answer from one list, so the first entry is the primary display. A test replaces
// the list to imitate other screen layouts.
class FakeScreenInfo : public ScreenInfo {
    Q_OBJECT
public:
    using ScreenInfo::ScreenInfo;
    // One display at scale 1.0, whose usable area is 40 pixels shorter than the screen (1080 -
    // 1040), as with a panel at the bottom.
    QList<DisplayInfo> displays{{QStringLiteral("fake"), QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040), 1.0}};
    // With an empty list value(0) gives a default DisplayInfo: no name, null rectangles and scale
    // 1.0.
    QFuture<DisplayInfo> primaryDisplay() override { return QtFuture::makeReadyFuture(displays.value(0)); }
    QFuture<QList<DisplayInfo>> allDisplays() override { return QtFuture::makeReadyFuture(displays); }
};

// Without `available` setIcon fails as the host's does when the desktop has no tray.
class FakeSystemTray : public SystemTray {
    Q_OBJECT
public:
    using SystemTray::SystemTray;
    // Read on each call, so a test can take the tray away midway.
    bool available = true;
    // The icon is empty before the first successful setIcon and again after destroy.
    QString icon, toolTip;
    QList<TrayMenuItem> menu;
    // Counted because popping up the menu changes nothing else here.
    int menuPopUps = 0;

    // Emits even when no tray is available or no icon is set.
    void clickLeft() { emit mouseDown(); }
    void clickRight() { emit rightMouseDown(); }
    // The key is not looked up in the menu, so a test can also send one that the menu lacks.
    void choose(const QString& key) { emit menuItemClicked(key); }

    QFuture<bool> isAvailable() override { return QtFuture::makeReadyFuture(available); }
    QFuture<void> setIcon(const QString& path) override;
    QFuture<void> setToolTip(const QString& text) override;
    QFuture<void> setContextMenu(const QList<TrayMenuItem>& items) override;
    QFuture<void> popUpContextMenu() override;
    QFuture<void> destroy() override;
};

// A map of entries; with `failing` every call fails as an unreachable store does.
class FakeSecureStorage : public SecureStorage {
    Q_OBJECT
public:
    using SecureStorage::SecureStorage;
    // A test may fill this beforehand and inspect it afterwards; such direct access is not logged.
    QMap<QString, QString> entries;
    // Checked on each call, so it can be switched midway. Failing calls leave the entries as they
    // were.
    bool failing = false;
    // containsKey adds "contains key" as well.
    QStringList calls;  // "read key", "write key", "delete key" (never the value)

    QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    QFuture<void> remove(const QString& key) override;
    QFuture<bool> containsKey(const QString& key) override;
};

// Opens nothing: it keeps the URLs and gives a preset answer.
class FakeUrlLauncher : public UrlLauncher {
    Q_OBJECT
public:
    using UrlLauncher::UrlLauncher;
    // In call order, including those answered with false.
    QList<QUrl> launched;
    // The answer of launchUrl; canLaunchUrl does not use it.
    bool result = true;
    QFuture<bool> launchUrl(const QUrl& url) override;
    // Judges the form of the URL alone; an empty URL gives false.
    QFuture<bool> canLaunchUrl(const QUrl& url) override { return QtFuture::makeReadyFuture(url.isValid()); }
};

// Without a runtime unless `version` is set.
class FakeWebViewService : public WebViewService {
    Q_OBJECT
public:
    using WebViewService::WebViewService;
    // While unset, createEnvironment fails.
    std::optional<QString> version;
    // Set by a successful createEnvironment; createView fails while it is empty.
    QString environmentFolder;
    // Holds the URLs of successful createView calls; its size supplies the handle numbers.
    QList<QUrl> opened;
    QFuture<std::optional<QString>> runtimeVersion() override { return QtFuture::makeReadyFuture(version); }
    QFuture<void> createEnvironment(const QString& userDataFolder) override;
    QFuture<WebViewHandle> createView(const QUrl& url) override;
};

// Owns one fake of each client. A test hands them to its container:
//   ProviderContainer c({overrideWithValue(platformClientsProvider, platform.clients())});
class FakePlatform {
public:
    // Declaring the copy constructor suppresses the implicit default one, so it is asked for here.
    FakePlatform() = default;
    // clients() hands out pointers into this object, and its QObject members cannot be copied.
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeWindowManager window;
    FakeScreenInfo screen;
    FakeSystemTray tray;
    FakeSecureStorage secureStorage;
    FakeUrlLauncher urlLauncher;
    FakeWebViewService webView;

    // The values follow the field order of PlatformClients. The pointers do not own anything, so
    // this object must outlive every use of the result.
    PlatformClients clients() { return {&window, &screen, &tray, &secureStorage, &urlLauncher, &webView}; }
};

}  // namespace fenwa
