// The host window and its plug-ins, driven through the application's channel clients.
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "engine/channel_protocol.h"
#include "core/platform/platform_clients.h"
#include "core/platform/screen_info.h"
#include "core/platform/system_tray.h"
#include "core/platform/url_launcher.h"
#include "core/platform/web_view_environment.h"
#include "core/platform/web_view_service.h"
#include "core/platform/window_manager.h"
#include "engine/engine_view.h"
#include "host_window.h"
#include "platform_plugins.h"
#include "await.h"
#include "channel_failure.h"
#include "test_support.h"

using namespace fenwa;

namespace {

using test::await;
using test::runTask;

// Gives "" when the call succeeded, so the tests below compare with "" to assert success and with
// a code to assert failure.
template <typename T>
QString errorCode(QFuture<T> future) {
    return test::channelErrorCode(std::move(future));
}

// The application and its assets come from the build folder, so the test applications must be
// built before these tests run.
engine::EngineProject testApp(const QString& kind) {
    engine::EngineProject project;
    project.appLibraryPath = test::buildDir() + "/test_apps/" + kind + ".so";
    project.assetsPath = test::buildDir() + "/data/assets";
    return project;
}

// A host window running the idle test application, with the channel clients over its hub.
struct HostFixture : ::testing::Test {
    HostFixture() : window(testApp("idle")) {
        QString error;
        created = window.create("fenwa", QPoint(10, 10), QSize(1280, 720), &error);
        // ASSERT cannot be used in a constructor, so the result is also kept in created for a test
        // to stop on.
        EXPECT_TRUE(created) << error.toStdString();
        // The clients talk through the hub of this window's engine, so the calls in the tests take
        // the same route as the application's own.
        clients = makeChannelPlatformClients(window.engine()->channels());
        QCoreApplication::processEvents();
    }

    WindowManager& windowManager() { return *clients.windowManager; }
    SystemTray& systemTray() { return *clients.tray; }
    ScreenInfo& screenInfo() { return *clients.screen; }
    UrlLauncher& urlLauncher() { return *clients.urlLauncher; }
    WebViewService& webViewService() { return *clients.webView; }

    // Installs an empty root and waits until the view reports its first frame. A failed ASSERT
    // leaves this helper but not the test that called it.
    void renderFirstFrame() {
        window.engine()->view()->setRootWidget(new QWidget());
        ASSERT_TRUE(test::waitUntil([&] { return window.engine()->view()->hasRenderedFirstFrame(); }));
        QCoreApplication::processEvents();
    }

    // Declared before clients, so it is destroyed after them and the hub outlives the clients that
    // use it.
    host::HostWindow window;
    bool created = false;
    PlatformClients clients;
};

// Uses a bare widget, view and hub without a HostWindow or application library, so the
// registration is tested by itself. Comparing lists also checks the order.
TEST(HostEngine, RegistersTheEightPluginsInTheirFixedOrder) {
    QWidget window;
    engine::EngineView view(&window);
    engine::ChannelHub hub;
    engine::PluginRegistrar registrar(&hub);
    registrar.setWindow(&window, &view);
    host::registerPlatformPlugins(&registrar);
    EXPECT_EQ(registrar.registeredPlugins(),
              QStringList({"auto_updater", "desktop_drop", "webview", "secure_storage", "screen_retriever", "tray_manager",
                           "url_launcher", "window_manager"}));
    for (const QString& name : registrar.registeredPlugins()) EXPECT_TRUE(hub.channel(name)->hasHandler()) << name.toStdString();
    // A QWidget refuses drops by default, so registration must have turned them on for the
    // top-level window.
    EXPECT_TRUE(window.acceptDrops());
}

// Three ways to fail, each a step further on: no file at the path, a file that does not load as a
// library, and a library without the entry point.
TEST(HostEngine, RefusesAMissingOrBrokenApplicationLibrary) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath("app.so");
    test::writeAll(garbage, "not a shared library");
    struct Case {
        QString path;
        QString errorStart;
    } cases[] = {
        {dir.filePath("missing.so"), "Application library not found: "},
        {garbage, "Cannot load application library: "},
        {test::buildDir() + "/libfenwa_bridge.so", "Application library has no entry point fenwa_app_main"},
    };
    for (const auto& c : cases) {
        engine::EngineProject project;
        project.appLibraryPath = c.path;
        host::HostWindow window(project);
        QString error;
        EXPECT_FALSE(window.create("fenwa", QPoint(10, 10), QSize(1280, 720), &error));
        // Compares just the start of the message, so details such as the path or the loader's own
        // text may follow.
        EXPECT_TRUE(error.startsWith(c.errorStart)) << error.toStdString();
        EXPECT_FALSE(window.isVisible());
    }
}

// The executable in a folder of its own: fenwa, the engine library and data/app.so.
struct InstalledFenwa {
    // The program is a copy because Linux resolves a linked executable to its target, which would
    // make the build folder its home. The library can be a link. An empty appLibrary leaves data/
    // empty, so a test can go without app.so or write its own.
    explicit InstalledFenwa(const QString& appLibrary) {
        QDir(dir.path()).mkpath("data");
        QFile::copy(test::buildDir() + "/fenwa", dir.filePath("fenwa"));
        QFile::setPermissions(dir.filePath("fenwa"), QFile::permissions(test::buildDir() + "/fenwa"));
        QFile::link(test::buildDir() + "/libfenwa_engine.so", dir.filePath("libfenwa_engine.so"));
        if (!appLibrary.isEmpty()) QFile::copy(appLibrary, dir.filePath("data/app.so"));
    }
    QString program() const { return dir.filePath("fenwa"); }
    // Deletes the folder when the object goes, so the object must outlive the process started from
    // it.
    QTemporaryDir dir;
};

TEST(HostProcess, ExitsWithOneWithoutAnApplication) {
    InstalledFenwa missing("");
    auto result = test::runProcess(missing.program(), {"-platform", "offscreen"}, {}, 20000);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Application library not found")) << result.err.toStdString();

    InstalledFenwa broken("");
    // The literal is split because a hex escape takes all the hex digits that follow, and the E
    // would become part of it. The file starts with the ELF signature but has no usable content.
    test::writeAll(broken.dir.filePath("data/app.so"), "\x7f" "ELF but not really");
    result = test::runProcess(broken.program(), {"-platform", "offscreen"}, {}, 20000);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("Cannot load application library")) << result.err.toStdString();
}

TEST(HostProcess, PassesTheArgumentsUnchangedFromAnyWorkingDirectory) {
    InstalledFenwa fenwa(test::buildDir() + "/test_apps/args.so");
    // The shell gets the program as $0 and this path as $1, which avoids quoting them inside the
    // script. It changes to / first, so nothing may depend on the working directory, and exec
    // replaces the shell, so the exit code is the program's own. printf makes the byte 0xFF, which
    // is never valid in UTF-8.
    const QString out = fenwa.dir.filePath("args.txt");
    // -platform is Qt's own option: Qt uses it, and the application still sees it. An argument
    // that is not UTF-8 arrives as "" in its place.
    const QString script = "cd / && FENWA_TEST_ARGS_OUT=\"$1\" exec \"$0\" -platform offscreen --hidden 'a b' "
                           "\"$(printf 'x\\377y')\" 'h\xc3\xa9' --Hidden";
    const auto result = test::runProcess("/bin/sh", {"-c", script, fenwa.program(), out}, {}, 20000);
    EXPECT_EQ(result.exitCode, 7) << result.err.toStdString();
    // One argument a line, in hex, so spaces and non-ASCII bytes survive and an empty argument
    // shows as an empty line.
    QList<QByteArray> lines = test::readAll(out).split('\n');
    ASSERT_FALSE(lines.isEmpty());
    lines.removeLast();  // after the last newline
    QStringList received;
    for (const QByteArray& line : lines) received.append(QString::fromUtf8(QByteArray::fromHex(line)));
    EXPECT_EQ(received, QStringList({"-platform", "offscreen", "--hidden", "a b", "", "h\u00e9", "--Hidden"}));
}

TEST_F(HostFixture, ShowsTheWindowOnlyAtTheFirstFrame) {
    ASSERT_TRUE(created);
    EXPECT_EQ(window.windowTitle(), "fenwa");
    EXPECT_EQ(window.geometry(), QRect(10, 10, 1280, 720));
    EXPECT_FALSE(window.isVisible());
    // Both calls complete before there is a frame; it is the showing that waits.
    await(windowManager().show());
    await(windowManager().focus());
    EXPECT_FALSE(window.isVisible());  // remembered until the frame
    renderFirstFrame();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.engine()->view()->geometry(), window.rect());
}

// The first frame (and the window's first paint) waits for a turn of the event loop: a timer due
// when the root is installed runs first, so building the root and painting it are never one stall.
TEST_F(HostFixture, TheFirstFrameComesInALaterTurnThanTheRoot) {
    bool timerRan = false;
    bool timerRanBeforeFrame = false;
    QTimer due;
    due.setSingleShot(true);
    QObject::connect(&due, &QTimer::timeout, [&] { timerRan = true; });
    // Copies timerRan at the moment of the frame. Had the view drawn inside setRootWidget, no
    // timer could have run yet and the copy would be false.
    QObject::connect(window.engine()->view(), &engine::EngineView::firstFrame, [&] { timerRanBeforeFrame = timerRan; });
    // Started before the root is set, so it is already due when the event loop next turns.
    due.start(0);
    window.engine()->view()->setRootWidget(new QWidget());
    ASSERT_TRUE(test::waitUntil([&] { return window.engine()->view()->hasRenderedFirstFrame(); }));
    EXPECT_TRUE(timerRanBeforeFrame);
}

TEST_F(HostFixture, AHideBeforeTheFirstFrameKeepsTheWindowHidden) {
    // Without this call the window would show itself at the first frame, so the hide has to be
    // remembered until then.
    await(windowManager().hide());
    renderFirstFrame();
    // One more turn of the event loop, so that a show still in the queue would be noticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    // and a show after the hide wins again
    await(windowManager().show());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(HostFixture, WithoutCallsTheWindowShowsItselfAtTheFirstFrame) {
    renderFirstFrame();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(HostFixture, AppliesSizeTitleAndMinimumSize) {
    renderFirstFrame();  // a hidden window gets its resize only when shown
    WindowManager& wm = windowManager();
    await(wm.setSize(QSize(1100, 700)));
    await(wm.setMinimumSize(QSize(900, 640)));
    await(wm.setTitle("Fenwa"));
    await(wm.center());
    EXPECT_EQ(window.size(), QSize(1100, 700));
    EXPECT_EQ(window.minimumSize(), QSize(900, 640));
    EXPECT_EQ(window.windowTitle(), "Fenwa");
    EXPECT_EQ(window.engine()->view()->geometry(), QRect(0, 0, 1100, 700));  // the view fills the window
    const QRect area = window.screen()->availableGeometry();
    // Allows two pixels, since halving odd sizes rounds and the window frame counts too.
    EXPECT_LE(std::abs(window.frameGeometry().center().x() - area.center().x()), 2);
    EXPECT_LE(std::abs(window.frameGeometry().center().y() - area.center().y()), 2);
    EXPECT_EQ(await(wm.bounds()).size(), QSize(1100, 700));
    // Qt raises the request to the minimum size, so 500 x 400 becomes 900 x 640.
    window.resize(500, 400);  // the minimum holds
    EXPECT_EQ(window.size(), QSize(900, 640));
    // A default QSize is -1 by -1, which must be refused.
    EXPECT_EQ(errorCode(windowManager().setSize(QSize())), "bad_arguments");
    // Goes past the typed client, which could not send text as a width; the height is missing as
    // well.
    auto bad = window.engine()->channels()->channel("window_manager")->invokeMethod("setSize", QVariantMap{{"width", "x"}});
    EXPECT_EQ(errorCode(bad), "bad_arguments");
}

TEST_F(HostFixture, DeliversCloseOnlyWhilePreventedAndSendsWindowEvents) {
    renderFirstFrame();
    QStringList events;
    // Events are collected by name. They may arrive in a later turn of the event loop, so the
    // checks below wait for them.
    QObject::connect(&windowManager(), &WindowManager::windowEvent, [&](const QString& e) { events.append(e); });

    await(windowManager().setPreventClose(true));
    EXPECT_TRUE(await(windowManager().isVisible()));
    // QWidget::close returns false when the close event is ignored.
    EXPECT_FALSE(window.close());  // the plug-in took it: the window stays
    ASSERT_TRUE(test::waitUntil([&] { return events.contains("close"); }));
    EXPECT_TRUE(window.isVisible());

    // Forgets the close seen above, so the count at the end covers just what follows.
    events.clear();
    await(windowManager().minimize());
    ASSERT_TRUE(test::waitUntil([&] { return events.contains("minimize"); }));
    EXPECT_TRUE(await(windowManager().isMinimized()));
    await(windowManager().restore());
    ASSERT_TRUE(test::waitUntil([&] { return events.contains("restore"); }));
    EXPECT_FALSE(await(windowManager().isMinimized()));

    // Sent straight to the window, so the test does not depend on a desktop that grants focus.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    ASSERT_TRUE(test::waitUntil([&] { return events.contains("focus"); }));
    EXPECT_EQ(events.count("close"), 0);
}

TEST_F(HostFixture, DestroyRepliesFirstThenHidesTheWindow) {
    renderFirstFrame();
    // The future is kept without waiting, so the next line sees the state before the event loop
    // has run.
    auto done = windowManager().destroy();
    EXPECT_TRUE(window.isVisible());  // nothing happens inside the call
    await(done);
    ASSERT_TRUE(test::waitUntil([&] { return !window.isVisible(); }));
}

// Needs a desktop without a tray. Just setIcon reports the lack; tool tip, menu and pop-up calls
// succeed, so a caller that sets them needs no check of its own.
TEST_F(HostFixture, ReportsNoTrayWhereTheDesktopHasNone) {
    EXPECT_FALSE(await(systemTray().isAvailable()));
    EXPECT_EQ(errorCode(systemTray().setIcon(test::buildDir() + "/data/assets/icons/linux/icon_32.png")), "unavailable");
    EXPECT_EQ(errorCode(systemTray().setToolTip("Fenwa")), "");
    EXPECT_EQ(errorCode(systemTray().setContextMenu({TrayMenuItem::entry("quit_app", "Quit Fenwa")})), "");
    EXPECT_EQ(errorCode(systemTray().popUpContextMenu()), "");
}

TEST_F(HostFixture, AnswersScreenUrlWebViewAndUpdaterCalls) {
    const DisplayInfo primary = await(screenInfo().primaryDisplay());
    EXPECT_FALSE(primary.geometry.isEmpty());
    // The visible part leaves out areas such as panels, so it must lie within the full screen.
    EXPECT_TRUE(primary.geometry.contains(primary.visibleGeometry));
    EXPECT_EQ(await(screenInfo().allDisplays()).size(), QGuiApplication::screens().size());

    EXPECT_TRUE(await(urlLauncher().canLaunchUrl(QUrl("https://example.com/a?b=c"))));
    // Text without a scheme parses as a relative URL. The query answers false, while launching the
    // same URL is an error.
    EXPECT_FALSE(await(urlLauncher().canLaunchUrl(QUrl("no scheme"))));
    EXPECT_EQ(errorCode(urlLauncher().launchUrl(QUrl("no scheme"))), "bad_arguments");

    // Having no web view runtime is an ordinary answer here, an empty optional, whereas creating
    // an environment fails.
    EXPECT_FALSE(await(webViewService().runtimeVersion()).has_value());
    EXPECT_EQ(errorCode(webViewService().createEnvironment("/tmp/x")), "unavailable");
    // The helper must finish even though the service cannot create an environment, and leave none
    // set.
    runTask(createWebViewEnvironment(webViewService(), QDir::tempPath()));
    EXPECT_FALSE(hasWebViewEnvironment());

    // The plug-in is registered and replies to the call, but with an error code.
    auto update = window.engine()->channels()->channel("auto_updater")->invokeMethod("checkForUpdates");
    EXPECT_EQ(errorCode(update), "unavailable");
}

}  // namespace
