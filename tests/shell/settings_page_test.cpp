/*
 * Drives real settings pages and update dialogs by finding their controls by text, clicking them,
 * and checking what reaches the preferences file, the autostart folder, the providers and the
 * platform fake. Each page reads its collaborators from a ProviderContainer filled with overrides,
 * and the container is declared before the page so that it is destroyed after it. File writes,
 * folder dialogs and late loads finish through the event loop, so their results are polled with
 * waitUntil instead of being read straight after the click. The fixture keeps files in temporary
 * folders and waits for pending writes before those folders go away. Some state belongs to the
 * process rather than to a container, such as the environment variable, the launch-at-login setup
 * and the web view environment, so order matters there.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <algorithm>

#include "app_data_home.h"
#include "await.h"
#include "core/pending_writes.h"
#include "core/platform/fake_platform.h"
#include "core/platform/web_view_environment.h"
#include "model/json_util.h"
#include "model/remote_config.h"
#include "model/settings_notifiers.h"
#include "shell/feedback_screen.h"
#include "shell/settings_page.h"
#include "shell/startup/launch_at_login.h"
#include "shell/update_widgets.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/floating_message.h"
#include "widgets/tap_control.h"
#include "style_changes.h"
#include "test_support.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

// An update notifier whose state the test sets.
class PresetUpdates : public UpdateNotifier {
public:
    // Passes the state straight to the inherited setState, so a page or dialog can be put in front
    // of an update result without running a check.
    void show(UpdateState s) { setState(std::move(s)); }
};

// Searches all descendants, but not the root itself, and returns the first whose accessible name
// or "text" property equals the name. Hidden widgets match too, which lets a test find a button
// and then assert that it is not visible. The result is null when nothing matches, and several
// callers dereference it directly.
template <class W>
W* byName(QWidget* root, const QString& name) {
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == name || w->property("text").toString() == name) return w;
    return nullptr;
}

// Waits until the preferences file holds the value under the key.
bool stored(const AppDataHome& home, const char* key, const Json& value) {
    // The file is read and parsed again at every poll, because the write finishes some time after
    // the click that caused it.
    return waitUntil([&] {
        try {
            return parseJson(readAll(home.appFile(QStringLiteral("fenwa_preferences.json"))))[key] == value;
        } catch (const std::exception&) {
            // An exception while reading or parsing counts as "not stored yet", so polling goes on
            // until the value appears or the wait runs out.
            return false;
        }
    });
}

// GoogleTest builds a new fixture object for every test, so the folders, the platform fake and the
// recorded page start afresh each time.
class SettingsPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setAssetsDir(buildDir() + QStringLiteral("/data/assets"));
        registerAppFonts();
    }
    void SetUp() override {
        setReducedMotionForTesting(true);
        // Autostart entries live under this folder on Linux desktops. Pointing it at a temporary
        // folder before a page is built keeps the tests away from the real user's entries.
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so writes still queued can land while
        // their folders exist. The wait gives up after five seconds, and its result is not
        // asserted.
        waitUntil([] { return PendingWrites::pending() == 0; }, 5000);
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Builds the common override list for a container. The opener lambda captures this fixture, so
    // a container made from the list must not outlive the test. Tests that need more append to the
    // returned vector.
    std::vector<Override> overrides(QString feedbackUrl = {}) {
        RemoteConfig::Values values = RemoteConfig::builtInDefaults();
        // Only this key differs from the built-in defaults. With the default argument it is an
        // empty string, which sends Report to the support address.
        values[QStringLiteral("feedback_url")] = feedbackUrl;
        return {overrideWithValue(platformClientsProvider, platform_.clients()),
                overrideWithValue(launchAtLoginControlProvider,
                                  std::shared_ptr<LaunchAtLoginControl>(std::make_shared<LaunchAtLoginAdapter>())),
                overrideWithValue(remoteConfigProvider, std::make_shared<RemoteConfig>(values, std::nullopt)),
                overrideWithValue(settingsLinksProvider, SettingsLinks{QStringLiteral("https://fenwa.example/changelog"),
                                                                       QStringLiteral("help@fenwa.example")}),
                overrideWithValue(fullPageOpenerProvider, FullPageOpener([this](QWidget*, QWidget* page) { opened_ = page; }))};
    }
    AppDataHome home_;
    QTemporaryDir config_;
    FakePlatform platform_;
    // The last page handed to the full-page opener, or null if there was none. The opener only
    // records the pointer, so the test that receives a page must also delete it.
    QWidget* opened_ = nullptr;
};

TEST_F(SettingsPageTest, LaunchAtStartupWritesTheAutostartEntryAndShowsItAfterARestart) {
    // The program path contains a space on purpose: the entry must quote it, giving
    // Exec="/opt/Fenwa Apps/fenwa" --hidden, with the argument outside the quotes.
    LaunchAtLogin::setup(QStringLiteral("fenwa"), QStringLiteral("/opt/Fenwa Apps/fenwa"), {QStringLiteral("--hidden")});
    const QString entry = config_.filePath(QStringLiteral("autostart/fenwa.desktop"));
    {
        // The blocks stand for separate runs of the program. Container and page die at the closing
        // brace, so what the next block sees on the switch can only come from the entry on disk.
        ProviderContainer c(overrides());
        SettingsPage page(c);
        auto* launch = byName<QCheckBox>(&page, QStringLiteral("Launch at startup"));
        ASSERT_TRUE(launch);
        EXPECT_FALSE(launch->isChecked());
        launch->click();
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(entry); }));
        EXPECT_TRUE(launch->isChecked());
        EXPECT_TRUE(QString::fromUtf8(readAll(entry)).contains(QStringLiteral("Exec=\"/opt/Fenwa Apps/fenwa\" --hidden\n")));
    }
    {
        // A new start reads the entry: the switch shows on.
        ProviderContainer c(overrides());
        SettingsPage page(c);
        auto* launch = byName<QCheckBox>(&page, QStringLiteral("Launch at startup"));
        // The entry is read after the page is built, so the switch may show off at first and has
        // to be polled.
        ASSERT_TRUE(waitUntil([&] { return launch->isChecked(); }, 2000));
        launch->click();
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(entry); }));
        EXPECT_FALSE(launch->isChecked());
    }
    {
        // An entry that cannot be written flips the switch back.
        QFile::remove(config_.filePath(QStringLiteral("autostart")));
        // The previous block deleted the entry, so the folder is empty and rmdir can remove it.
        // The QFile::remove before it deals with a plain file of that name and does nothing to a
        // folder.
        QDir(config_.path()).rmdir(QStringLiteral("autostart"));
        // With a plain file where the folder should be, autostart/fenwa.desktop cannot be created.
        // This fails even for root, which permission bits would not ensure.
        writeAll(config_.filePath(QStringLiteral("autostart")), "not a folder");
        ProviderContainer c(overrides());
        SettingsPage page(c);
        auto* launch = byName<QCheckBox>(&page, QStringLiteral("Launch at startup"));
        launch->click();
        ASSERT_TRUE(waitUntil([&] { return !launch->isChecked(); }, 2000));
        // The provider is checked as well as the switch, so that a switch reset on screen while
        // the setting stays on would be noticed.
        EXPECT_FALSE(c.read(launchAtStartupProvider));
    }
}

// Opening the page styles its widgets once: the page's look is rules of the application's sheet,
// so no sheet of the page's own polishes them all again in the turn that shows it (nor at each
// change of theme). Only widgets with a sheet of their own are styled again, by that sheet.
TEST_F(SettingsPageTest, OpeningThePageStylesEachWidgetOnce) {
    ProviderContainer c(overrides());
    // Has to exist before the page is built, or the first styling of the page's widgets would go
    // uncounted and a second one would look like the first.
    StyleChanges styles;
    SettingsPage page(c);
    page.show();
    QApplication::processEvents();
    EXPECT_TRUE(page.styleSheet().isEmpty());
    for (QWidget* w : styles.againWithoutOwnSheet()) {
        // Climbs from the widget's parent to the nearest ancestor with a sheet of its own.
        // Stopping at such an ancestor explains the second styling, as for a label inside a frame
        // that has a sheet. Reaching the page means that nothing in between explains it, so the
        // check fails. A widget outside the page ends at null or at another holder and passes.
        QWidget* sheetHolder = w->parentWidget();
        while (sheetHolder && sheetHolder != &page && sheetHolder->styleSheet().isEmpty()) sheetHolder = sheetHolder->parentWidget();
        EXPECT_NE(sheetHolder, &page) << w->metaObject()->className() << " styled again by no sheet inside the page";
    }
}

TEST_F(SettingsPageTest, ThemePaletteAndAutoCheckAreStored) {
    ProviderContainer c(overrides());
    SettingsPage page(c);
    byName<QPushButton>(&page, QStringLiteral("Dark"))->click();
    // The provider changes within the click itself, so it is read directly; the file follows later
    // and is polled.
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::dark);
    EXPECT_TRUE(stored(home_, "fenwa_theme_mode", "dark"));
    // Going back to "System" must write the value "system" out, not merely drop the key, because
    // the check compares the stored value.
    byName<QPushButton>(&page, QStringLiteral("System"))->click();
    EXPECT_TRUE(stored(home_, "fenwa_theme_mode", "system"));

    auto* tile = byName<TapControl>(&page, QStringLiteral("Dark Waters"));
    ASSERT_TRUE(tile);
    tile->tap();
    EXPECT_EQ(c.read(paletteProvider), AppPalette::darkWaters);
    EXPECT_TRUE(stored(home_, "fenwa_palette", "darkWaters"));
    // Each isSelected adds 0 or 1, so a sum of 1 over all palettes proves that the earlier tile
    // was deselected when the new one was tapped. The check after it shows that the remaining one
    // is the tapped tile.
    int selected = 0;
    for (const AppPalette p : allValues<AppPalette>()) selected += byName<TapControl>(&page, SettingsPage::paletteLabel(p))->isSelected();
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(tile->isSelected());

    auto* autoCheck = byName<QCheckBox>(&page, QStringLiteral("Check for updates automatically"));
    // The setting's initial value may arrive after the page is built. Clicking a box that is still
    // off would turn it on, and the expectations below need the click to turn it off.
    ASSERT_TRUE(waitUntil([&] { return c.notifier(autoCheckUpdatesProvider).changedByUser() || autoCheck->isChecked(); }));
    EXPECT_TRUE(autoCheck->isChecked());
    autoCheck->click();
    EXPECT_FALSE(c.read(autoCheckUpdatesProvider));
    EXPECT_TRUE(stored(home_, "fenwa_auto_check_updates", false));
}

// The folder picked with "Change" is published and stored; cancelling keeps the previous one.
TEST_F(SettingsPageTest, ChangeStoresTheFolderPickedInTheDialog) {
    QTemporaryDir picked;
    ProviderContainer c(overrides());
    SettingsPage page(c);
    page.show();
    // Opens the folder dialog, points it at the picked folder and ends it with accept or reject.
    // An ASSERT that fails in here returns from the lambda only, so the test body carries on with
    // its next check.
    const auto pick = [&](bool accept) {
        byName<QPushButton>(&page, QStringLiteral("Change"))->click();
        QFileDialog* files = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            files = page.findChild<QFileDialog*>();
            return files && files->isVisible();
        }));
        EXPECT_EQ(files->windowTitle(), QStringLiteral("Choose output folder"));
        // Becomes null when the dialog is deleted, so the test can watch for its end without
        // touching a dangling pointer.
        QPointer<QFileDialog> gone(files);
        files->setDirectory(picked.path());
        // QFileDialog declares accept as protected while QDialog has it public. Calling through
        // the base pointer compiles and still runs QFileDialog's version, since accept is virtual.
        QDialog* dialog = files;
        accept ? dialog->accept() : dialog->reject();
        // Each dialog ends with its choice: none is left behind.
        EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
    };
    pick(true);
    EXPECT_TRUE(stored(home_, "fenwa_output_path", picked.path().toStdString()));
    EXPECT_EQ(c.read(outputFolderProvider).valueOr(QString()), picked.path());
    pick(false);
    EXPECT_EQ(c.read(outputFolderProvider).valueOr(QString()), picked.path());
}

// A folder picked while the preferences cannot be written is used for this run, and the user is
// told that it is not kept.
TEST_F(SettingsPageTest, AFolderThatCannotBeStoredIsUsedAndTheUserIsTold) {
    QTemporaryDir picked;
    ProviderContainer c(overrides());
    SettingsPage page(c);
    page.resize(900, 700);
    page.show();
    // The folder setting must finish loading before the app folder is covered by the mount below,
    // or the load itself would meet an empty folder.
    ASSERT_TRUE(waitUntil([&] { return c.read(outputFolderProvider).hasValue(); }));
    QDir().mkpath(home_.appDir());
    // Kept in a variable because both the mount and the later unmount use its raw pointer.
    const QByteArray appDir = QFile::encodeName(home_.appDir());
    // An empty read-only file system is laid over the app folder, so writes to the preferences
    // fail even for root, who would pass ordinary permission bits. Mounting needs a privilege many
    // environments lack, and then the test is skipped.
    if (::mount("tmpfs", appDir.constData(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a read-only folder here (needs CAP_SYS_ADMIN)";
    byName<QPushButton>(&page, QStringLiteral("Change"))->click();
    QFileDialog* files = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        files = page.findChild<QFileDialog*>();
        return files && files->isVisible();
    }));
    files->setDirectory(picked.path());
    static_cast<QDialog*>(files)->accept();
    // The result is stored rather than asserted here: a failed ASSERT returns at once and would
    // leave the mount in place. MNT_DETACH then unhooks the folder even if something still has a
    // file open in it.
    const bool told = waitUntil([&] { return !currentFloatingMessage(&page).isEmpty(); });
    ::umount2(appDir.constData(), MNT_DETACH);
    ASSERT_TRUE(told);
    // Only the start and end of the message are compared; the text between the parentheses is left
    // open.
    EXPECT_TRUE(currentFloatingMessage(&page).startsWith(QStringLiteral("The output folder could not be saved (")))
        << currentFloatingMessage(&page).toStdString();
    EXPECT_TRUE(currentFloatingMessage(&page).endsWith(QStringLiteral("). It is used until Fenwa quits.")));
    EXPECT_EQ(c.read(outputFolderProvider).valueOr(QString()), picked.path());
}

TEST_F(SettingsPageTest, ReportAndLinksOpenOnlyWhatIsSafe) {
    struct Row {
        const char* feedbackUrl;
        const char* opened;  // in the browser or mail client
    };
    // Only an absolute https address reaches the browser. An empty value, plain http, another
    // scheme and a relative path all fall back to a mail to the support address.
    const Row rows[] = {
        {"", "mailto:help@fenwa.example?subject=Bug%20Report"},
        {"https://fenwa.example/feedback", "https://fenwa.example/feedback"},
        {"http://fenwa.example/feedback", "mailto:help@fenwa.example?subject=Bug%20Report"},
        {"javascript:alert(1)", "mailto:help@fenwa.example?subject=Bug%20Report"},
        {"/feedback", "mailto:help@fenwa.example?subject=Bug%20Report"},
    };
    // With a web view environment, Report would open the in-app page instead of launching an
    // address. The environment is process-wide and the fixture does not reset it, so the test that
    // creates one must run after this one, as declaration order ensures by default.
    ASSERT_FALSE(hasWebViewEnvironment());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.feedbackUrl);
        // The fake and its list are shared by all rows, so without this the size check would count
        // earlier launches.
        platform_.urlLauncher.launched.clear();
        ProviderContainer c(overrides(QString::fromUtf8(r.feedbackUrl)));
        SettingsPage page(c);
        page.show();
        byName<QPushButton>(&page, QStringLiteral("Report"))->click();
        ASSERT_EQ(platform_.urlLauncher.launched.size(), 1);
        // The fully encoded form keeps %20 in the subject; QUrl's default form would show a space
        // and not match the row.
        EXPECT_EQ(platform_.urlLauncher.launched[0].toString(QUrl::FullyEncoded), QString::fromUtf8(r.opened));
    }
    platform_.urlLauncher.launched.clear();
    ProviderContainer c(overrides());
    SettingsPage page(c);
    byName<QPushButton>(&page, QStringLiteral("Changelog"))->click();
    ASSERT_EQ(platform_.urlLauncher.launched.size(), 1);
    EXPECT_EQ(platform_.urlLauncher.launched[0], QUrl(QStringLiteral("https://fenwa.example/changelog")));

    // An installation with neither a feedback page nor a support address opens no empty mail: it
    // says so. Without a changelog address there is no Changelog to press.
    platform_.urlLauncher.launched.clear();
    std::vector<Override> bare = overrides();
    // The list already holds an override for this provider, so the test relies on the later entry
    // winning.
    bare.push_back(overrideWithValue(settingsLinksProvider, SettingsLinks{}));
    ProviderContainer unconfigured(bare);
    QWidget window;
    // The window owns the page and is declared after the container, so the page is deleted while
    // its container still exists.
    auto* plain = new SettingsPage(unconfigured, &window);
    window.show();
    byName<QPushButton>(plain, QStringLiteral("Report"))->click();
    EXPECT_TRUE(platform_.urlLauncher.launched.isEmpty());
    EXPECT_EQ(currentFloatingMessage(plain), "No feedback page or support address is configured for this installation.");
    // The button exists but is hidden; byName finds it all the same.
    EXPECT_FALSE(byName<QPushButton>(plain, QStringLiteral("Changelog"))->isVisible());
}

TEST_F(SettingsPageTest, ReportOpensTheInAppPageWithAWebView) {
    QTemporaryDir support;
    platform_.webView.version = QStringLiteral("120.0");
    runTask(createWebViewEnvironment(platform_.webView, support.path()));
    ASSERT_TRUE(hasWebViewEnvironment());
    ProviderContainer c(overrides(QStringLiteral("https://fenwa.example/feedback")));
    SettingsPage page(c);
    page.show();
    byName<QPushButton>(&page, QStringLiteral("Report"))->click();
    EXPECT_TRUE(platform_.urlLauncher.launched.isEmpty());
    auto* screen = qobject_cast<FeedbackScreen*>(opened_);
    ASSERT_TRUE(screen);
    // Takes over the page the opener merely recorded. Declared after the container and the
    // settings page, it is destroyed before both.
    std::unique_ptr<FeedbackScreen> owned(screen);
    ASSERT_TRUE(waitUntil([&] { return platform_.webView.opened.size() == 1; }));
    EXPECT_EQ(platform_.webView.opened[0], QUrl(QStringLiteral("https://fenwa.example/feedback")));
    EXPECT_TRUE(screen->loading());
    // The signals carry the number of the view, counted from 1 in the order of opening. An error
    // leaves the screen loading; the finished signal for view 1 ends it.
    emit platform_.webView.loadError(1, QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
    EXPECT_TRUE(screen->loading());
    emit platform_.webView.loadFinished(1);
    EXPECT_FALSE(screen->loading());
    // A screen closed while its page loads ignores the late report.
    QPointer<FeedbackScreen> closing = new FeedbackScreen(platform_.webView, QStringLiteral("https://fenwa.example/feedback"));
    ASSERT_TRUE(waitUntil([&] { return platform_.webView.opened.size() == 2; }));
    byName<QPushButton>(closing, QStringLiteral("Close"))->click();
    // Runs the posted deletion now, so that the screen is really gone before the signal for view 2
    // is sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closing.isNull());
    // Nothing is asserted afterwards: the test passes if the signal reaches no destroyed screen
    // and so does not crash.
    emit platform_.webView.loadFinished(2);
}

TEST_F(SettingsPageTest, UpdateDialogOffersOnlyAllowedLinks) {
    // Set by the factory below when the provider is first read. The container owns the notifier,
    // so this pointer is valid only as long as that container.
    PresetUpdates* updates = nullptr;
    ProviderContainer c({overrideWithValue(platformClientsProvider, platform_.clients()),
                         overrideWithValue(updateFeedProvider, UpdateFeed{QStringLiteral("https://feed.example/a.xml"),
                                                                         {QStringLiteral("dl.example.com")}}),
                         overrideWith(updateNotifierProvider, [&updates] { return updates = new PresetUpdates; })});
    // Forces the factory to run. The dialog is built after the state is shown, so without this
    // read the pointer would still be null at the first show.
    c.read(updateNotifierProvider);
    struct Row {
        std::optional<QString> download, notes;
        bool downloadEnabled, notesShown;
    };
    // The first row passes on both scheme and host. In the second the notes use the allowed host
    // but plain http, so they stay hidden; in the third the download is https but its host is not
    // on the list.
    const Row rows[] = {
        {QStringLiteral("https://dl.example.com/f.deb"), QStringLiteral("https://dl.example.com/n.html"), true, true},
        {std::nullopt, QStringLiteral("http://dl.example.com/n.html"), false, false},
        {QStringLiteral("https://evil.example/f.deb"), std::nullopt, false, false},
    };
    for (const Row& r : rows) {
        platform_.urlLauncher.launched.clear();
        updates->show({UpdateStatus::available, QStringLiteral("2.0.0"), r.download, r.notes, QDateTime::currentDateTime()});
        UpdateDialog dialog(c);
        auto* download = byName<QPushButton>(&dialog, QStringLiteral("Download"));
        auto* notes = byName<QPushButton>(&dialog, QStringLiteral("Release notes"));
        EXPECT_EQ(download->isEnabled(), r.downloadEnabled);
        // The dialog is never shown, so isVisible would be false for every row. isVisibleTo asks
        // whether the button would appear if the dialog did.
        EXPECT_EQ(notes->isVisibleTo(&dialog), r.notesShown);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Fenwa 2.0.0 is available"));
        // A Download that cannot be pressed says why.
        const QString why = r.downloadEnabled ? QStringLiteral("Your browser will open") : QStringLiteral("no download from an allowed host");
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text().contains(why); })) << why.toStdString();
        if (r.notesShown) {
            notes->click();
            EXPECT_EQ(platform_.urlLauncher.launched, QList<QUrl>{QUrl(*r.notes)});
        }
        if (r.downloadEnabled) {
            download->click();
            // In the first row the notes were launched just before, so the list holds two
            // addresses and the download is the last.
            EXPECT_EQ(platform_.urlLauncher.launched.last(), QUrl(*r.download));
        }
    }
    // An installation with a feed but no download hosts opens nothing and says that none is set.
    ProviderContainer noHosts({overrideWithValue(platformClientsProvider, platform_.clients()),
                               overrideWithValue(updateFeedProvider, UpdateFeed{QStringLiteral("https://feed.example/a.xml"), {}}),
                               overrideWith(updateNotifierProvider, [&updates] { return updates = new PresetUpdates; })});
    // Creates this container's own notifier and moves the pointer to it; otherwise the next show
    // would still change the first container's state.
    noHosts.read(updateNotifierProvider);
    // The same address was accepted in the first row above. Here the host list is empty, which
    // means that no host is allowed, not that any is.
    updates->show({UpdateStatus::available, QStringLiteral("2.0.0"), QStringLiteral("https://dl.example.com/f.deb"), std::nullopt,
                   QDateTime::currentDateTime()});
    UpdateDialog dialog(noHosts);
    EXPECT_FALSE(byName<QPushButton>(&dialog, QStringLiteral("Download"))->isEnabled());
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](QLabel* l) { return l->text().startsWith(QStringLiteral("No download host is configured")); }));
}

// In the full-sidebar layout (every width the window can have) the settings page's status line is
// the way to the download: while an update is available its text is a button that opens the update
// dialog, which allows the download only from the allowed hosts. Without an update feed a check
// says so instead of failing.
TEST_F(SettingsPageTest, TheAvailableLineOpensTheUpdateDialog) {
    PresetUpdates* updates = nullptr;
    UpdateFeed feed{QStringLiteral("https://feed.example/a.xml"), {QStringLiteral("dl.example.com")}};
    std::vector<Override> o = overrides();
    o.push_back(overrideWithValue(updateFeedProvider, feed));
    o.push_back(overrideWith(updateNotifierProvider, [&updates] { return updates = new PresetUpdates; }));
    ProviderContainer c(o);
    QWidget window;
    // No explicit read of the notifier is needed in this test: building the page creates it, which
    // sets the pointer before the first show.
    auto* page = new SettingsPage(c, &window);
    window.resize(1100, 700);
    window.show();
    for (const auto& [download, enabled] : {std::pair{QStringLiteral("https://dl.example.com/f.deb"), true},
                                            std::pair{QStringLiteral("https://evil.example/f.deb"), false}}) {
        updates->show({UpdateStatus::available, QStringLiteral("2.0.0"), download, std::nullopt, QDateTime::currentDateTime()});
        auto* line = byName<QPushButton>(page, QStringLiteral("v2.0.0 is available"));
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(line->isVisible());
        line->click();
        UpdateDialog* dialog = nullptr;
        // The predicate also stores what it finds, so the dialog pointer is set once the wait
        // succeeds. The dialog is searched for under the window, not under the page.
        ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<UpdateDialog*>()) && dialog->isVisible(); }));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Fenwa 2.0.0 is available"));
        EXPECT_EQ(byName<QPushButton>(dialog, QStringLiteral("Download"))->isEnabled(), enabled) << download.toStdString();
        byName<QPushButton>(dialog, QStringLiteral("Later"))->click();
        // Without flushing the deferred deletion, the next round's search could find this closed
        // dialog instead of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.findChild<UpdateDialog*>(), nullptr);
    }
    // Any other status is plain text, with no way into the dialog.
    updates->show(updates->state().copyWith({.status = UpdateStatus::upToDate}));
    // The button is hidden, not removed, and keeps its old text; the lookup by that text depends
    // on this.
    EXPECT_EQ(byName<QPushButton>(page, QStringLiteral("v2.0.0 is available"))->isVisible(), false);

    // Both rows show the same error state; only the feed address differs. An empty address selects
    // the sentence about the missing feed.
    const std::vector<std::pair<QString, QString>> errors = {
        {QStringLiteral("https://feed.example/a.xml"), QStringLiteral("Couldn't check for updates")},
        {QString(), QStringLiteral("No update feed is configured for this installation")}};
    for (const auto& [url, sentence] : errors) {
        ProviderContainer other({overrideWithValue(platformClientsProvider, platform_.clients()),
                                 overrideWithValue(updateFeedProvider, UpdateFeed{url, {}}),
                                 overrideWith(updateNotifierProvider, [&updates] { return updates = new PresetUpdates; })});
        SettingsPage quiet(other);
        // Must follow the construction of the page, which makes this container's notifier; before
        // it, the pointer still refers to a notifier of an earlier container.
        updates->show({UpdateStatus::error, std::nullopt, std::nullopt, std::nullopt, QDateTime::currentDateTime()});
        EXPECT_NE(byName<QLabel>(&quiet, sentence), nullptr) << sentence.toStdString();
    }
}

}  // namespace
