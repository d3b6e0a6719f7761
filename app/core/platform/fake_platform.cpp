/*
 * Imitates the platform clients by changing public fields and returning futures that are already
 * finished. Window calls change the state and then log a text through one helper; storage calls
 * log first and then check whether they should fail. Failures are futures that hold a
 * ChannelError, so callers meet them the same way as a failed channel call. The web view needs its
 * environment created before a view.
 */
#include "core/platform/fake_platform.h"

#include <QPromise>

#include "engine/channel_protocol.h"
#include "engine/method_channel.h"

namespace fenwa {

namespace {
// The error sits in the future and is not thrown here: the caller meets it on waiting for the
// result or in an error handler. T is only the type of the result that never comes.
template <typename T>
QFuture<T> failed(const QString& code, const QString& message) {
    QPromise<T> promise;
    promise.start();
    promise.setException(engine::ChannelError(code, message));
    promise.finish();
    return promise.future();
}

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }
}  // namespace

// Callers change their fields before they come here, so state and log agree once the future is
// returned.
QFuture<void> FakeWindowManager::done(const QString& call) {
    calls.append(call);
    return ready();
}

QFuture<void> FakeWindowManager::show() {
    visible = true;
    return done("show");
}
// Hiding also drops the focus, and show does not give it back; that takes a call of focus.
QFuture<void> FakeWindowManager::hide() {
    visible = false;
    focused = false;
    return done("hide");
}
QFuture<void> FakeWindowManager::focus() {
    focused = true;
    return done("focus");
}
// Leaves visible alone, so a shown window still reports itself visible while minimized.
QFuture<void> FakeWindowManager::minimize() {
    minimized = true;
    focused = false;
    return done("minimize");
}
// Does not return the focus that minimize took.
QFuture<void> FakeWindowManager::restore() {
    minimized = false;
    return done("restore");
}
QFuture<void> FakeWindowManager::unmaximize() {
    maximized = false;
    return done("unmaximize");
}
QFuture<void> FakeWindowManager::setFullScreen(bool on) {
    fullScreen = on;
    return done(QStringLiteral("setFullScreen ") + (on ? "true" : "false"));
}
// The top-left corner stays: the initial 1280x720 at (10, 10) set to 1100x700 still starts at (10,
// 10). The minimum size is not applied.
QFuture<void> FakeWindowManager::setSize(QSize size) {
    geometry.setSize(size);
    return done(QStringLiteral("setSize %1x%2").arg(size.width()).arg(size.height()));
}
QFuture<void> FakeWindowManager::setMinimumSize(QSize size) {
    minimumSize = size;
    return done(QStringLiteral("setMinimumSize %1x%2").arg(size.width()).arg(size.height()));
}
QFuture<void> FakeWindowManager::setTitle(const QString& text) {
    title = text;
    return done(QStringLiteral("setTitle ") + text);
}
QFuture<void> FakeWindowManager::setPreventClose(bool prevent) {
    preventClose = prevent;
    return done(QStringLiteral("setPreventClose ") + (prevent ? "true" : "false"));
}
// Sets flags only; the object stays usable and later calls are still logged.
QFuture<void> FakeWindowManager::destroy() {
    destroyed = true;
    visible = false;
    return done("destroy");
}

QFuture<void> FakeSystemTray::setIcon(const QString& path) {
    // A refused icon leaves the previous one in place. The other setters here do not look at this
    // flag.
    if (!available) return failed<void>(QString(protocol::kErrorUnavailable), QStringLiteral("No system tray is available"));
    icon = path;
    return ready();
}
QFuture<void> FakeSystemTray::setToolTip(const QString& text) {
    toolTip = text;
    return ready();
}
QFuture<void> FakeSystemTray::setContextMenu(const QList<TrayMenuItem>& items) {
    menu = items;
    return ready();
}
QFuture<void> FakeSystemTray::popUpContextMenu() {
    ++menuPopUps;
    return ready();
}
// The tooltip, the menu and the pop-up count stay, so a test can still inspect them.
QFuture<void> FakeSystemTray::destroy() {
    icon.clear();
    return ready();
}

QFuture<std::optional<QString>> FakeSecureStorage::read(const QString& key) {
    // Logged before the failure check, so failed attempts show up in the log too.
    calls.append(QStringLiteral("read ") + key);
    if (failing) return failed<std::optional<QString>>(QString(protocol::secure_storage::kErrorStorage), QStringLiteral("Secure storage failed"));
    // A missing key gives nullopt, while a stored empty string gives a present, empty value.
    if (!entries.contains(key)) return QtFuture::makeReadyFuture(std::optional<QString>());
    return QtFuture::makeReadyFuture(std::optional<QString>(entries.value(key)));
}
QFuture<void> FakeSecureStorage::write(const QString& key, const QString& value) {
    calls.append(QStringLiteral("write ") + key);
    if (failing) return failed<void>(QString(protocol::secure_storage::kErrorStorage), QStringLiteral("Secure storage failed"));
    // Replaces an existing value; after a failure the entries are unchanged.
    entries.insert(key, value);
    return ready();
}
QFuture<void> FakeSecureStorage::remove(const QString& key) {
    // The log says "delete" although the method is called remove.
    calls.append(QStringLiteral("delete ") + key);
    if (failing) return failed<void>(QString(protocol::secure_storage::kErrorStorage), QStringLiteral("Secure storage failed"));
    entries.remove(key);
    return ready();
}
QFuture<bool> FakeSecureStorage::containsKey(const QString& key) {
    calls.append(QStringLiteral("contains ") + key);
    if (failing) return failed<bool>(QString(protocol::secure_storage::kErrorStorage), QStringLiteral("Secure storage failed"));
    return QtFuture::makeReadyFuture(entries.contains(key));
}

QFuture<bool> FakeUrlLauncher::launchUrl(const QUrl& url) {
    // Recorded whatever the answer will be, and without checking the URL.
    launched.append(url);
    return QtFuture::makeReadyFuture(result);
}

QFuture<void> FakeWebViewService::createEnvironment(const QString& userDataFolder) {
    // Refused before the folder is stored, so a later createView fails as well.
    if (!version) return failed<void>(QString(protocol::kErrorUnavailable), QStringLiteral("No web view runtime"));
    environmentFolder = userDataFolder;
    return ready();
}
QFuture<WebViewHandle> FakeWebViewService::createView(const QUrl& url) {
    // An empty folder name stands for no environment.
    if (environmentFolder.isEmpty()) return failed<WebViewHandle>(QString(protocol::kErrorUnavailable), QStringLiteral("No web view environment"));
    opened.append(url);
    // The number is the count after appending, so the first view gets 1 and the second 2.
    return QtFuture::makeReadyFuture(WebViewHandle{static_cast<int>(opened.size()), nullptr});
}

}  // namespace fenwa
