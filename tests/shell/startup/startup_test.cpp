// Start-up, the window and tray listener and the quit path, against the in-memory platform.
#include <QDir>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <qcoro/qcorotask.h>

#include "core/app_log.h"
#include "core/owned_files.h"
#include "core/platform/fake_platform.h"
#include "core/pending_writes.h"
#include "core/worker.h"
#include "engine/engine_view.h"
#include "shell/startup/app_window_actions.h"
#include "model/active_operation.h"
#include "core/providers.h"
#include "shell/startup/launch_at_login.h"
#include "shell/startup/quit_guard.h"
#include "shell/startup/quit_warning.h"
#include "shell/startup/single_instance.h"
#include "shell/startup/startup.h"
#include "shell/startup/tray_setup.h"
#include "shell/startup/window_tray_listener.h"
#include "app_data_home.h"
#include "automation/watch_folder_notifier.h"
#include "model/watch_folder_repository.h"
#include "model/workflows_notifier.h"
#include "await.h"
#include "test_support.h"

using namespace fenwa;

namespace {

using test::runTask;
using test::waitUntil;

// Fresh per-user folders for each test: runtime (single instance), data, config, temporary and
// output folders.
struct UserFolders {
    // root is declared before previousTmp, so the temporary folder is created while TMPDIR still
    // has its old value, and that value is saved before the body changes it.
    UserFolders() : previousTmp(qgetenv("TMPDIR")) {
        // Each folder is named after its variable, so XDG_DATA_HOME points to root/XDG_DATA_HOME.
        // The later code finds them through the environment, so this object has to exist before
        // anything that asks for them.
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
            QDir(root.path()).mkpath(name);
            qputenv(name, root.filePath(name).toUtf8());
        }
        QDir(root.path()).mkpath("out");
        QDir(root.path()).mkpath("XDG_DATA_HOME/fenwa");
        // Stores the output folder as a preference, so that start-up looks for leftovers there and
        // not in the real user's output folder.
        test::writeAll(root.filePath("XDG_DATA_HOME/fenwa/fenwa_preferences.json"),
                       QJsonDocument(QJsonObject{{"fenwa_output_path", output()}}).toJson());
        freshRuntimeFolder();
    }
    // Restores TMPDIR before root removes its folder, so later temporary files do not go to a path
    // that no longer exists.
    ~UserFolders() { qputenv("TMPDIR", previousTmp); }
    QString temp() const { return root.filePath("TMPDIR"); }
    QString output() const { return root.filePath("out"); }
    // An empty runtime folder, as after a new login.
    void freshRuntimeFolder() {
        QDir runtime(root.filePath("XDG_RUNTIME_DIR"));
        // Takes away whatever an earlier start left there to mark itself as the running instance.
        // The next claim then finds an empty folder and comes first.
        runtime.removeRecursively();
        QDir().mkpath(runtime.path());
        // Owner access only, as a login session's runtime folder has.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir root;
    QByteArray previousTmp;
};

// Runs the whole start-up against a fake platform. The order of the members matters: folders sets
// the environment before the rest is built, and platform comes before the container that is handed
// its clients. They are destroyed in the reverse order.
struct StartupTest : ::testing::Test {
    StartupTest() {
        setAppLogHook([this](const QString& line) { log.append(line); });
    }
    // The hook holds `this`, so it is removed before the members go; a later log line would
    // otherwise append to a destroyed list.
    ~StartupTest() override { setAppLogHook({}); }

    // Runs start-up to its end, then lets the events it queued be handled. The callbacks record
    // what they were given, so a test can see whether start-up got as far as the root and the
    // remote configuration.
    void start(const QStringList& arguments) {
        StartupOptions options;
        options.container = &container;
        options.arguments = arguments;
        options.assetsPath = "/opt/fenwa/data/assets";
        options.view = &view;
        options.createRoot = [this](const QString& appSupport) {
            rootAppSupport = appSupport;
            return new QWidget();
        };
        options.startRemoteConfig = [this] { remoteConfigStarted = true; };
        options.packageInfo = [] { return PackageInfo{"fenwa", "1.1.7", "3"}; };
        runTask(runStartup(std::move(options)));
        QCoreApplication::processEvents();
    }

    UserFolders folders;
    FakePlatform platform;
    ProviderContainer container{{overrideWithValue(platformClientsProvider, platform.clients())}};
    engine::EngineView view;
    QStringList log;
    QString rootAppSupport;
    bool remoteConfigStarted = false;
};

TEST_F(StartupTest, AppliesTheWindowOptionsSetsUpTheTrayAndRunsTheRoot) {
    start({"a", "b"});
    // The full list in order: size, place, minimum and title are set before the window is shown,
    // and it is given focus last.
    EXPECT_EQ(platform.window.calls,
              QStringList({"waitUntilReadyToShow", "setSize 1100x700", "center", "setMinimumSize 900x640", "setTitle Fenwa",
                           "show", "focus"}));
    EXPECT_EQ(platform.tray.icon, "/opt/fenwa/data/assets/icons/linux/icon_32.png");
    EXPECT_EQ(platform.tray.toolTip, "Fenwa");
    EXPECT_EQ(platform.tray.menu, QList<TrayMenuItem>({TrayMenuItem::entry("show_window", "Open Fenwa"),
                                                       TrayMenuItem::separatorLine(),
                                                       TrayMenuItem::entry("quit_app", "Quit Fenwa")}));
    EXPECT_TRUE(trayIsSetUp());
    EXPECT_TRUE(remoteConfigStarted);
    ASSERT_NE(view.rootWidget(), nullptr);
    // The callback that creates the root receives the application's data folder, here the fenwa
    // folder below XDG_DATA_HOME.
    EXPECT_EQ(rootAppSupport, folders.root.filePath("XDG_DATA_HOME") + "/fenwa");
    // S1: the registered command quotes the program path.
    EXPECT_EQ(LaunchAtLogin::command(), "\"" + QCoreApplication::applicationFilePath() + "\" --hidden");
    EXPECT_TRUE(log.contains("[WebView2] Runtime not found; the in-app web view is unavailable"));
}

namespace {
// A Qt message handler is a plain function and cannot capture a variable, so the list to fill is
// passed through this pointer. While it is null, messages go to stderr.
QStringList* debugLines = nullptr;
void captureDebug(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (debugLines) debugLines->append(message);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(QtDebugMsg, context, message)));
}
}  // namespace

// The preferences are read before anything else; a damaged file set aside then is still logged.
TEST_F(StartupTest, PreferencesSetAsideAtTheFirstReadAreLogged) {
    setAppLogHook({});  // as in the application: nothing points the log anywhere yet
    const QString prefs = folders.root.filePath("XDG_DATA_HOME/fenwa/fenwa_preferences.json");
    // Cut off after the colon, so the file is not valid JSON.
    test::writeAll(prefs, "{\"fenwa_output_path\": ");
    QStringList lines;
    debugLines = &lines;
    // With no hook set, log lines go through Qt's message handler, where captureDebug collects
    // them. It is installed before start-up, because the line wanted comes from the very first
    // read.
    const QtMessageHandler before = qInstallMessageHandler(captureDebug);
    start({});
    // The pointer is cleared before the handler is put back, so nothing can be appended to the
    // local list after this point.
    debugLines = nullptr;
    qInstallMessageHandler(before);
    // The end of the name varies, so a pattern finds it. Exactly one match also shows that the
    // file was moved once and not again by a later read.
    const QStringList aside = QDir(QFileInfo(prefs).path()).entryList({"fenwa_preferences.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(lines.contains("[Preferences] Unreadable preferences moved to " + QFileInfo(prefs).path() + "/" + aside[0]))
        << lines.join('\n').toStdString();
}

TEST_F(StartupTest, RemovesTheLeftoversOfEndedRunsWhereverTheyWereStaged) {
    const QDir temp(folders.temp()), output(folders.output());
    // Above the kernel's largest pid: an owner that has ended.
    const QString ended = "4194305-0123456789ab";
    test::writeAll(output.filePath(".fenwa-" + ended + "-data.csv.zl"), "unproven");
    QDir().mkpath(temp.filePath("fenwa_verify_" + ended));
    test::writeAll(temp.filePath("fenwa_verify_" + ended + "/out"), "copy");
    // Asks the application for the name, so it carries this living process as its owner. It lies
    // in the same folder as the ended run's file and must be told apart by the owner alone.
    const QString live = stagingPathFor(output.filePath("data.csv.zl"));
    test::writeAll(live, "in progress");
    const QString liveFolder = createWorkingFolder("fenwa_chunks_");
    // Beside a compressed file elsewhere (a restore killed there), recorded in the ended run's list.
    const QDir beside(folders.root.filePath("beside the input"));
    QDir().mkpath(beside.path());
    test::writeAll(beside.filePath(".fenwa-" + ended + ".csv"), "419 MB in the real world");
    test::writeAll(beside.filePath("gen1g.csv.czl"), "the user's");
    QDir().mkpath(stagingRecordsFolder());
    // The list is named after the ended run and holds folder paths in the file system's encoding,
    // each closed by a zero byte. It is the only hint that leads the clean-up to this folder,
    // which is neither the output nor the temporary one.
    test::writeAll(stagingRecordsFolder() + "/" + ended + ".list", QFile::encodeName(beside.path()) + '\0');

    start({});
    // Three are the staged output, the verify folder and the file beside the input. The folder
    // counts once, whatever it contains, and the record list is not counted. The wait is needed
    // because the clean-up may finish after start-up has returned.
    EXPECT_TRUE(test::waitUntil([&] { return log.contains("[Startup] Removed 3 leftovers of ended runs"); }))
        << log.join('\n').toStdString();
    // Hidden entries have to be included, since staged files begin with a dot.
    const auto names = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    EXPECT_EQ(output.entryList(names), QStringList{QFileInfo(live).fileName()});
    EXPECT_EQ(temp.entryList(names), QStringList{QFileInfo(liveFolder).fileName()});
    EXPECT_EQ(beside.entryList(names), QStringList{"gen1g.csv.czl"});
    // Once its folders are dealt with the record goes too, so the next start does not search them
    // again.
    EXPECT_FALSE(QFile::exists(stagingRecordsFolder() + "/" + ended + ".list"));
}

TEST_F(StartupTest, LeavesFullScreenMaximisedAndMinimisedFirst) {
    platform.window.fullScreen = platform.window.maximized = platform.window.minimized = true;
    start({});
    // The three states are left before the size is set, each by its own call. Only the first five
    // calls are compared, as the rest is the ordinary order.
    EXPECT_EQ(platform.window.calls.mid(0, 5),
              QStringList({"waitUntilReadyToShow", "setFullScreen false", "unmaximize", "restore", "setSize 1100x700"}));
}

TEST_F(StartupTest, StartsHiddenOnlyWithTheExactSwitchAndAWorkingTray) {
    struct Case {
        QStringList arguments;
        bool trayAvailable;
        bool hidden;
    } cases[] = {
        {{"--hidden"}, true, true},
        {{"x", "--hidden"}, true, true},
        {{"--Hidden"}, true, false},
        {{"--hidden=1"}, true, false},
        {{"--hidden"}, false, false},  // S2: without a tray the window must stay reachable
    };
    for (const auto& c : cases) {
        // Each case has its own platform and container, so the lists of calls start empty. The
        // options leave out the root and the other callbacks, which start-up allows.
        FakePlatform local;
        local.tray.available = c.trayAvailable;
        ProviderContainer localContainer({overrideWithValue(platformClientsProvider, local.clients())});
        log.clear();
        StartupOptions options;
        options.container = &localContainer;
        options.arguments = c.arguments;
        options.view = &view;
        runTask(runStartup(std::move(options)));
        QCoreApplication::processEvents();
        const QString shown = c.arguments.join(' ');
        // Exactly one of hide and show is called. In the last case hiding was asked for, but the
        // tray fails, so the window is shown.
        EXPECT_EQ(local.window.calls.contains("hide"), c.hidden) << shown.toStdString();
        EXPECT_EQ(local.window.calls.contains("show"), !c.hidden) << shown.toStdString();
        // filter() keeps the lines that contain the text, so its size is the number of failures
        // logged: none with a tray, one without.
        EXPECT_EQ(log.filter("[Tray] Setup failed: ").size(), c.trayAvailable ? 0 : 1) << shown.toStdString();
        if (!c.trayAvailable) {
            EXPECT_TRUE(log.contains("[Tray] Setup failed: unavailable: No system tray is available")) << log.join('\n').toStdString();
            EXPECT_FALSE(trayIsSetUp());
        }
        // another start in the same process would be a second instance: let each case be first
        folders.freshRuntimeFolder();
    }
}

// The host maps the window at the root's first frame: by then it has its size, place, minimum and
// title (so it never shows at its creation geometry and retitles), and a hidden start was hidden
// before. Nothing in start-up hides it again afterwards: a tray click since then would be taken back.
TEST_F(StartupTest, TheWindowIsSetUpBeforeTheRootAndAHiddenStartIsHiddenFirst) {
    const QString options = "waitUntilReadyToShow, setSize 1100x700, center, setMinimumSize 900x640, setTitle Fenwa";
    for (const bool hidden : {false, true}) {
        FakePlatform local;
        ProviderContainer localContainer({overrideWithValue(platformClientsProvider, local.clients())});
        StartupOptions start;
        start.container = &localContainer;
        start.arguments = hidden ? QStringList{"--hidden"} : QStringList{};
        start.view = &view;
        // A copy taken at the moment the root is created. The "root" entry added to the list
        // afterwards marks that moment among the window calls.
        QStringList callsAtRoot;
        start.createRoot = [&](const QString&) {
            callsAtRoot = local.window.calls;
            local.window.calls.append("root");
            return new QWidget();
        };
        runTask(runStartup(std::move(start)));
        QCoreApplication::processEvents();
        if (hidden) {
            EXPECT_EQ(callsAtRoot.join(", ").toStdString(), ("hide, " + options).toStdString());
            // Nothing follows the marker: a hidden start makes no window call after the root
            // exists, neither show nor a second hide.
            EXPECT_EQ(local.window.calls.join(", ").toStdString(), ("hide, " + options + ", root").toStdString());
        } else {
            // Only the first five calls are compared, so the place of show and focus relative to
            // the root is left open here.
            EXPECT_EQ(callsAtRoot.mid(0, 5).join(", ").toStdString(), options.toStdString());
            EXPECT_FALSE(local.window.calls.contains("hide"));
            EXPECT_TRUE(local.window.calls.contains("show"));
        }
        folders.freshRuntimeFolder();
    }
}

TEST_F(StartupTest, ASecondStartHandsOverToTheFirstAndEnds) {
    // The claim is held within this same process, so the start below meets an instance that is
    // already running without a second program.
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    start({});
    // The window is destroyed without ever being prepared or shown, and neither tray nor root is
    // set up. All that the second start leaves behind is the request to the first.
    EXPECT_EQ(platform.window.calls, QStringList({"destroy"}));
    EXPECT_TRUE(platform.tray.icon.isEmpty());
    EXPECT_EQ(view.rootWidget(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return activations.count() == 1; }));
}

TEST(SingleInstanceTest, AStaleSocketDoesNotBlockTheNextStart) {
    UserFolders folders;
    // A socket file left behind without a lock holder.
    test::writeAll(QDir(SingleInstance::runtimeFolder()).filePath("fenwa.sock"), "");
    SingleInstance instance;
    EXPECT_TRUE(instance.claim());
    SingleInstance second;
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    // A failed claim does two things: it reports that another instance exists and asks that
    // instance to come forward, which the signal below confirms.
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(test::waitUntil([&] { return activations.count() == 1; }));
}

// Shared by the handler below and its test, as the handler is a plain function. The test compares
// the whole list, so nothing else may add to it.
QStringList printed;
void capture(QtMsgType, const QMessageLogContext&, const QString& message) { printed.append(message); }

TEST(FrameworkErrorFilter, DropsOnlyTheKeyboardAssertion) {
    // The capturing handler has to be in place before the filter is installed, because the filter
    // passes on what it keeps to the handler it found.
    const QtMessageHandler before = qInstallMessageHandler(capture);
    installFrameworkErrorFilter();
    qWarning("Failed assertion: line 1: '_pressedKeys.containsKey(key)': is not true.");
    qWarning("QWidget::repaint: Recursive repaint detected");
    qCritical("something else");
    // Restored before the comparison, so that a failure is reported through the normal handler.
    qInstallMessageHandler(before);
    EXPECT_EQ(printed, QStringList({"QWidget::repaint: Recursive repaint detected", "something else"}));
}

TEST(QuitWarning, ReadsTheRunningOperationFromTheMarker) {
    ProviderContainer container;
    // The sources are made once and asked again after each change, so they have to read the
    // current state on each call instead of keeping the first answer.
    const QuitGuardSources sources = quitGuardSources(container);
    EXPECT_FALSE(sources.runningOperationLabel().has_value());
    // begin() returns a token and clear() takes it back, which ties the clearing to the operation
    // that was begun.
    const auto token = container.notifier(activeOperationProvider).begin(AppOp::batch, "Batch processing");
    EXPECT_EQ(sources.runningOperationLabel(), std::optional<QString>("Batch processing"));
    container.notifier(activeOperationProvider).clear(token);
    EXPECT_FALSE(sources.runningOperationLabel().has_value());
}

// The guard counts the folders the watch-folder notifier watches, and a restart starts the
// enabled ones again.
TEST(QuitWarning, CountsTheWatchingFolders) {
    test::AppDataHome home;
    QTemporaryDir dir;
    const QString appDir = home.appDir();
    QDir().mkpath(appDir);
    // Builds a container on the same folder each time. Dropping one and making another is thus a
    // restart: the repository is new, the stored files are the old ones.
    const auto containerWithFolders = [appDir] {
        return std::make_unique<ProviderContainer>(std::vector<Override>{overrideWith(
            watchFolderRepositoryProvider,
            [appDir](Ref&) -> WatchFolderRepositoryPtr { return std::make_shared<WatchFolderRepository>(appDir); })});
    };
    auto container = containerWithFolders();
    const QuitGuardSources sources = quitGuardSources(*container);
    auto& folders = container->notifier(watchFoldersProvider);
    // The saved list has to be loaded before folders are added to it.
    runTask(folders.ready());
    EXPECT_EQ(sources.activeWatchFolders(), 0);
    const SavedWorkflow w = SavedWorkflow::create(defaultPipelineConfig(), "wf");
    // The watch folders refer to the workflow by its id, so it is stored before them.
    runTask(container->notifier(workflowsProvider).add(w));
    for (const char* name : {"a", "b"}) {
        QDir(dir.path()).mkdir(name);
        runTask(folders.add(WatchFolder::create(name, dir.filePath(name), w.id, dir.filePath("out"), 1, 3)));
    }
    EXPECT_EQ(sources.activeWatchFolders(), 2);
    // Pauses the second folder, b. This has to be remembered, as the restart below must not count
    // it.
    runTask(folders.pause(folders.state().value().at(1).folder.id));
    EXPECT_EQ(sources.activeWatchFolders(), 1);

    // Ended explicitly before the new one is made. Assigning directly would build the second
    // container while the first was still watching. `sources` belongs to the first and is not used
    // after this line.
    container.reset();
    container = containerWithFolders();
    const QuitGuardSources restarted = quitGuardSources(*container);
    runTask(container->notifier(watchFoldersProvider).ready());
    // Of the two stored folders only a is enabled, hence 1. Watching may begin after the list is
    // ready, so the count is waited for.
    EXPECT_TRUE(waitUntil([&] { return restarted.activeWatchFolders() == 1; }));
    container.reset();
    waitUntil([] { return PendingWrites::pending() == 0; });
}

TEST(QuitWarning, NamesTheRunningWork) {
    // Three forms: work and folders together, folders alone, work alone. With both, "cancel them"
    // covers the two; with work alone the number of folders is left out altogether.
    EXPECT_EQ(quitWarningText(QString("Compression"), 2),
              "Compression is running and 2 watch folder(s) are active. Quitting now will cancel them and any output files "
              "may be incomplete.");
    EXPECT_EQ(quitWarningText(std::nullopt, 1),
              "1 watch folder(s) are actively monitoring for new files. Quitting now will stop them.");
    EXPECT_EQ(quitWarningText(QString("Batch"), 0),
              "Batch is running. Quitting now will cancel it and any output files may be incomplete.");
}

// Connects the listener to a fake window and tray. The sources read `operation` and `watching`
// when asked, so a test sets them before it sends the event. The listener is declared after the
// container and the shell and is therefore destroyed before them.
struct ListenerTest : ::testing::Test {
    ListenerTest() {
        shell.show();
        listener = std::make_unique<WindowTrayListener>(container, &shell, QuitGuardSources{[this] { return operation; }, [this] { return watching; }});
        // Replaces the dialog: the question is recorded and its answer kept for the test to give
        // later, so a question can stay open while other events arrive. `this->` is needed because
        // the parameter has the same name as the field.
        listener->setConfirm([this](const QString& message, std::function<void(bool)> answer) {
            asked.append(message);
            this->answer = std::move(answer);
        });
        // Drops the calls made while the listener was set up, so the tests see only what their own
        // events cause.
        platform.window.calls.clear();
    }

    // setupTray throws when there is no tray. That is swallowed here because the tests want the
    // state it leaves behind, not the error.
    void setUpTray(bool available) {
        platform.tray.available = available;
        try {
            runTask(setupTray(platform.tray, "/assets"));
        } catch (...) {
        }
    }

    bool destroyed() { return test::waitUntil([&] { return platform.window.destroyed; }, 3000); }

    FakePlatform platform;
    ProviderContainer container{{overrideWithValue(platformClientsProvider, platform.clients())}};
    QWidget shell;
    std::unique_ptr<WindowTrayListener> listener;
    std::optional<QString> operation;
    int watching = 0;
    QStringList asked;
    std::function<void(bool)> answer;
};

TEST_F(ListenerTest, PreventsClosingAndQuitsAtOnceWhenNothingRuns) {
    EXPECT_TRUE(platform.window.preventClose);
    // Closing is prevented on the window itself, so the close arrives as a mere event and it is
    // the listener that has to destroy the window.
    platform.window.sendEvent("close");
    EXPECT_TRUE(destroyed());
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ListenerTest, AsksBeforeQuittingWhileWorkRuns) {
    operation = "Compression";
    watching = 2;
    platform.window.sendEvent("close");
    QCoreApplication::processEvents();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("Compression is running and 2 watch folder(s) are active."));
    platform.window.sendEvent("close");  // one dialog at a time
    EXPECT_EQ(asked.size(), 1);
    // Answering no also ends the open question: the next close asks again, which makes two in all.
    answer(false);  // Cancel: everything keeps running
    EXPECT_FALSE(test::waitUntil([&] { return platform.window.destroyed; }, 200));

    platform.window.sendEvent("close");
    ASSERT_EQ(asked.size(), 2);
    answer(true);  // Quit Anyway
    EXPECT_TRUE(destroyed());
}

TEST_F(ListenerTest, QuitsWithoutAskingWhenTheShellIsNotShown) {
    operation = "Compression";
    // With the shell hidden there is nothing to show the question on. Waiting for an answer would
    // leave the program impossible to quit, so it quits although work is running.
    shell.hide();
    platform.window.sendEvent("close");
    EXPECT_TRUE(destroyed());
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(ListenerTest, QuittingWaitsBrieflyForPendingWrites) {
    QPromise<void> write;
    write.start();
    // A tracked write counts as pending from here until finish() is called, which puts its end in
    // the hands of the test. Closing must not destroy the window before that.
    PendingWrites::track(write.future());
    platform.window.sendEvent("close");
    // 300 ms in every build (waitUntil stretches its time under a sanitizer): well inside the grace.
    EXPECT_FALSE(test::waitUntil([&] { return platform.window.destroyed; }, 300 / test::timeScale()));
    write.finish();
    EXPECT_TRUE(destroyed());
}

TEST_F(ListenerTest, AWriteThatNeverEndsDelaysQuittingOnlyBriefly) {
    QPromise<void> stuck;
    stuck.start();
    PendingWrites::track(stuck.future());
    platform.window.sendEvent("close");
    // The limit is the grace period plus two seconds for a slow machine. The window has to go
    // although the write is still pending.
    EXPECT_TRUE(test::waitUntil([&] { return platform.window.destroyed; }, kQuitWriteGraceMs + 2000));
    // Finished by hand at the end, so it does not stay counted as pending in the tests that
    // follow.
    stuck.finish();
}

TEST(PendingWritesAtExit, WaitsForAWriteThatFinishesAndGivesUpOnOneThatDoesNot) {
    QPromise<void> write;
    write.start();
    PendingWrites::track(write.future());
    // The timer fires only if the event loop of this thread runs, so the wait below has to process
    // events; a plain blocking wait would never see the write end.
    QTimer::singleShot(150, [&write] { write.finish(); });
    QElapsedTimer clock;
    clock.start();
    waitForPendingWrites(5000);
    EXPECT_TRUE(write.future().isFinished());
    // The wait ends soon after the write, at about 150 ms, and does not use up its 5000 ms.
    EXPECT_LT(clock.elapsed(), 3000);

    QPromise<void> stuck;
    stuck.start();
    PendingWrites::track(stuck.future());
    clock.restart();
    waitForPendingWrites(300);
    // 10 ms less than the limit asked for, to allow for the coarseness of timers.
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_LT(clock.elapsed(), 3000);
    stuck.finish();
}

// The end of the event loop cuts the runs short: this process's working folders and staged outputs
// go wherever they were staged; an ended owner's (the next start's to remove) and the user's stay.
// With no job running it returns, and the process ends as usual.
TEST(EndOfLoop, RemovesThisProcesssOwnWorkingFilesOnly) {
    UserFolders folders;
    const QDir temp(folders.temp()), output(folders.output());
    // The name says who owns the file: a process number too high to exist, then a token. Files
    // without such a name, like data.csv, are the user's.
    const QString ended = "4194305-0123456789ab";
    test::writeAll(output.filePath(".fenwa-" + ended + ".zl"), "a killed run's");
    test::writeAll(output.filePath("data.csv"), "the user's");
    QDir().mkpath(temp.filePath("fenwa_verify_" + ended));
    test::writeAll(stagingPathFor(output.filePath("data.csv.zl")), "cut short");
    const QString chunks = createWorkingFolder("fenwa_chunks_");
    test::writeAll(chunks + "/chunk_0.zl", "400 MB in the real world");
    const QDir beside(folders.root.filePath("beside the input"));
    QDir().mkpath(beside.path());
    // Staged outside the output and temporary folders. It can be removed only because staging it
    // left a note of where it went.
    test::writeAll(stagingPathFor(beside.filePath("data.csv")), "a restore cut short");

    endWorkCutShort();
    const auto names = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    EXPECT_EQ(output.entryList(names), (QStringList{".fenwa-" + ended + ".zl", "data.csv"}));
    // This process's chunks folder is gone although it was not empty; the ended owner's verify
    // folder in the same place is untouched.
    EXPECT_EQ(temp.entryList(names), QStringList{"fenwa_verify_" + ended});
    EXPECT_TRUE(beside.entryList(names).isEmpty());
}

// A job that still runs when the loop ends (a native compression cannot be stopped halfway) is not
// waited for: the process ends at once with 0, its working folder removed.
TEST(EndOfLoop, EndsAtOnceWhileAJobStillRuns) {
    // In this style the child process starts the test program anew instead of continuing from a
    // copy of the parent, which matters as worker threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from its start: it takes the temporary folder the parent made.
    const char* shared = "FENWA_TEST_CUT_SHORT_TMP";
    // Only the parent makes the folder. The child inherits the variable, finds it set and uses the
    // same path, so the parent can look afterwards at what the child left.
    std::optional<QTemporaryDir> made;
    if (qEnvironmentVariableIsEmpty(shared)) {
        made.emplace();
        qputenv(shared, made->path().toUtf8());
    }
    const QString temp = qEnvironmentVariable(shared);
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.toUtf8());
    QElapsedTimer clock;
    clock.start();
    // The child exits with 0 only if endWorkCutShort() ends the process itself. Should it return,
    // the child prints a line and exits with 3, and the expectation fails.
    EXPECT_EXIT(
        {
            std::atomic<bool> started = false;
            startOnWorker([&started] {
                // Set from inside the job, so the child goes on only when the job is really
                // running and not merely queued.
                started = true;
                std::this_thread::sleep_for(std::chrono::seconds(60));
            });
            while (!started) std::this_thread::yield();
            test::writeAll(createWorkingFolder("fenwa_chunks_") + "/chunk_0.zl", "being written");
            endWorkCutShort();
            std::fputs("endWorkCutShort returned", stderr);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_LT(clock.elapsed(), 30000);  // the job would have taken 60 s
    // Cleared so that a repeated run in the same process makes a folder of its own instead of
    // taking the path of this one for the parent's.
    qunsetenv(shared);
    qputenv("TMPDIR", previousTmp);
    // The folder still exists here because `made` lives to the end of the test, so an empty list
    // means that the contents were removed.
    EXPECT_EQ(QDir(temp).entryList({"fenwa_*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

TEST_F(ListenerTest, MinimisingHidesToTheTrayOnlyWhenATrayWorks) {
    setUpTray(true);
    platform.window.sendEvent("minimize");
    EXPECT_TRUE(test::waitUntil([&] { return platform.window.calls.contains("hide"); }));

    platform.window.calls.clear();
    // A failed set-up has to undo the earlier success. If the tray still counted as working,
    // minimising would hide the window with no icon left to bring it back.
    setUpTray(false);
    platform.window.sendEvent("minimize");
    EXPECT_FALSE(test::waitUntil([&] { return platform.window.calls.contains("hide"); }, 200));
}

TEST_F(ListenerTest, TrayClicksAndMenuEntries) {
    setUpTray(true);
    // A minimised window has to be restored before it is shown. The menu entry further down finds
    // it restored already and only shows and focuses it.
    platform.window.minimized = true;
    platform.tray.clickLeft();
    EXPECT_TRUE(test::waitUntil([&] { return platform.window.calls == QStringList({"restore", "show", "focus"}); }))
        << platform.window.calls.join(", ").toStdString();
    platform.tray.clickRight();
    // A right click opens the menu and leaves the window alone; choosing an entry is a separate
    // event.
    EXPECT_EQ(platform.tray.menuPopUps, 1);

    platform.window.calls.clear();
    platform.tray.choose("show_window");
    EXPECT_TRUE(test::waitUntil([&] { return platform.window.calls == QStringList({"show", "focus"}); }));
    platform.tray.choose("quit_app");
    EXPECT_TRUE(destroyed());
}

TEST_F(ListenerTest, StopsListeningWhenTheShellGoesButClosingStaysPrevented) {
    // Destroys the listener while the platform lives on, as happens when the shell is closed
    // first. Neither event may reach the destroyed object.
    listener.reset();
    platform.window.sendEvent("close");
    platform.tray.clickLeft();
    QCoreApplication::processEvents();
    EXPECT_TRUE(platform.window.calls.isEmpty());
    // The window keeps the setting, so a close during this time still cannot end the program
    // behind its back.
    EXPECT_TRUE(platform.window.preventClose);
}

TEST(LaunchAtLoginTest, QuotesTheProgramInTheAutostartEntry) {
    // The desktop entry format escapes twice, once for the quoted argument and once for the string
    // value. A dollar sign, quote or backtick therefore gets two backslashes in front, and one
    // backslash becomes four; in these literals each is written double. A percent sign is doubled,
    // as it would otherwise begin a field code.
    struct Case {
        QString program;
        QString exec;
    } cases[] = {
        {"/opt/fenwa/fenwa", "\"/opt/fenwa/fenwa\" --hidden"},
        {"/home/a b/fenwa", "\"/home/a b/fenwa\" --hidden"},
        {"/tmp/$HOME/fe\"n`wa", "\"/tmp/\\\\$HOME/fe\\\\\"n\\\\`wa\" --hidden"},
        {"/tmp/back\\slash/100%", "\"/tmp/back\\\\\\\\slash/100%%\" --hidden"},
    };
    for (const auto& c : cases) EXPECT_EQ(LaunchAtLogin::execLine(c.program, {"--hidden"}), c.exec) << c.program.toStdString();

    // Made only now, as execLine() needs no folders. It has to come before setup(), so that the
    // entry is written below the temporary XDG_CONFIG_HOME and not into the real user's autostart
    // folder.
    UserFolders folders;
    LaunchAtLogin::setup("fenwa", "/home/a b/fenwa", {"--hidden"});
    EXPECT_EQ(LaunchAtLogin::entryPath(), folders.root.filePath("XDG_CONFIG_HOME") + "/autostart/fenwa.desktop");
    // setup() only notes the program and its arguments; no entry exists until enable() is called.
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    ASSERT_TRUE(LaunchAtLogin::enable());
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    const QString entry = QString::fromUtf8(test::readAll(LaunchAtLogin::entryPath()));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\nType=Application\nName=fenwa\n"));
    // The line breaks on both sides make sure that this is the complete Exec line, with nothing
    // before or after it.
    EXPECT_TRUE(entry.contains("\nExec=\"/home/a b/fenwa\" --hidden\n")) << entry.toStdString();
    ASSERT_TRUE(LaunchAtLogin::disable());
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    EXPECT_TRUE(LaunchAtLogin::disable());  // twice is fine
}

}  // namespace
