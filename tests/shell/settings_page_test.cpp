#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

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
#include "widgets/tap_control.h"
#include "style_changes.h"
#include "test_support.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

// An update notifier whose state the test sets.
class PresetUpdates : public UpdateNotifier {
public:
    void show(UpdateState s) { setState(std::move(s)); }
};

template <class W>
W* byName(QWidget* root, const QString& name) {
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == name || w->property("text").toString() == name) return w;
    return nullptr;
}

// Waits until the preferences file holds the value under the key.
bool stored(const AppDataHome& home, const char* key, const Json& value) {
    return waitUntil([&] {
        try {
            return parseJson(readAll(home.appFile(QStringLiteral("fenwa_preferences.json"))))[key] == value;
        } catch (const std::exception&) {
            return false;
        }
    });
}

class SettingsPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setAssetsDir(buildDir() + QStringLiteral("/data/assets"));
        registerAppFonts();
    }
    void SetUp() override {
        setReducedMotionForTesting(true);
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    }
    void TearDown() override {
        waitUntil([] { return PendingWrites::pending() == 0; }, 5000);
        qunsetenv("XDG_CONFIG_HOME");
    }
    std::vector<Override> overrides(QString feedbackUrl = {}) {
        RemoteConfig::Values values = RemoteConfig::builtInDefaults();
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
    QWidget* opened_ = nullptr;
};

TEST_F(SettingsPageTest, LaunchAtStartupWritesTheAutostartEntryAndShowsItAfterARestart) {
    LaunchAtLogin::setup(QStringLiteral("fenwa"), QStringLiteral("/opt/Fenwa Apps/fenwa"), {QStringLiteral("--hidden")});
    const QString entry = config_.filePath(QStringLiteral("autostart/fenwa.desktop"));
    {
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
        ASSERT_TRUE(waitUntil([&] { return launch->isChecked(); }, 2000));
        launch->click();
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(entry); }));
        EXPECT_FALSE(launch->isChecked());
    }
    {
        // An entry that cannot be written flips the switch back.
        QFile::remove(config_.filePath(QStringLiteral("autostart")));
        QDir(config_.path()).rmdir(QStringLiteral("autostart"));
        writeAll(config_.filePath(QStringLiteral("autostart")), "not a folder");
        ProviderContainer c(overrides());
        SettingsPage page(c);
        auto* launch = byName<QCheckBox>(&page, QStringLiteral("Launch at startup"));
        launch->click();
        ASSERT_TRUE(waitUntil([&] { return !launch->isChecked(); }, 2000));
        EXPECT_FALSE(c.read(launchAtStartupProvider));
    }
}

// Opening the page styles its widgets once: a second sheet for the finished page would polish all
// of them again in the turn that shows it.
TEST_F(SettingsPageTest, OpeningThePageStylesEachWidgetOnce) {
    ProviderContainer c(overrides());
    StyleChanges styles;
    SettingsPage page(c);
    page.show();
    QApplication::processEvents();
    const auto [again, all] = styles.again();
    EXPECT_LT(again * 4, all) << again << " of " << all << " widgets styled again";
}

TEST_F(SettingsPageTest, ThemePaletteAndAutoCheckAreStored) {
    ProviderContainer c(overrides());
    SettingsPage page(c);
    byName<QPushButton>(&page, QStringLiteral("Dark"))->click();
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::dark);
    EXPECT_TRUE(stored(home_, "fenwa_theme_mode", "dark"));
    byName<QPushButton>(&page, QStringLiteral("System"))->click();
    EXPECT_TRUE(stored(home_, "fenwa_theme_mode", "system"));

    auto* tile = byName<TapControl>(&page, QStringLiteral("Dark Waters"));
    ASSERT_TRUE(tile);
    tile->tap();
    EXPECT_EQ(c.read(paletteProvider), AppPalette::darkWaters);
    EXPECT_TRUE(stored(home_, "fenwa_palette", "darkWaters"));
    int selected = 0;
    for (const AppPalette p : allValues<AppPalette>()) selected += byName<TapControl>(&page, SettingsPage::paletteLabel(p))->isSelected();
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(tile->isSelected());

    auto* autoCheck = byName<QCheckBox>(&page, QStringLiteral("Check for updates automatically"));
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
    const auto pick = [&](bool accept) {
        byName<QPushButton>(&page, QStringLiteral("Change"))->click();
        QFileDialog* files = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            files = page.findChild<QFileDialog*>();
            return files && files->isVisible();
        }));
        EXPECT_EQ(files->windowTitle(), QStringLiteral("Choose output folder"));
        QPointer<QFileDialog> gone(files);
        files->setDirectory(picked.path());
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

TEST_F(SettingsPageTest, ReportAndLinksOpenOnlyWhatIsSafe) {
    struct Row {
        const char* feedbackUrl;
        const char* opened;  // in the browser or mail client
    };
    const Row rows[] = {
        {"", "mailto:help@fenwa.example?subject=Bug%20Report"},
        {"https://fenwa.example/feedback", "https://fenwa.example/feedback"},
        {"http://fenwa.example/feedback", "mailto:help@fenwa.example?subject=Bug%20Report"},
        {"javascript:alert(1)", "mailto:help@fenwa.example?subject=Bug%20Report"},
        {"/feedback", "mailto:help@fenwa.example?subject=Bug%20Report"},
    };
    ASSERT_FALSE(hasWebViewEnvironment());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.feedbackUrl);
        platform_.urlLauncher.launched.clear();
        ProviderContainer c(overrides(QString::fromUtf8(r.feedbackUrl)));
        SettingsPage page(c);
        page.show();
        byName<QPushButton>(&page, QStringLiteral("Report"))->click();
        ASSERT_EQ(platform_.urlLauncher.launched.size(), 1);
        EXPECT_EQ(platform_.urlLauncher.launched[0].toString(QUrl::FullyEncoded), QString::fromUtf8(r.opened));
    }
    platform_.urlLauncher.launched.clear();
    ProviderContainer c(overrides());
    SettingsPage page(c);
    byName<QPushButton>(&page, QStringLiteral("Changelog"))->click();
    ASSERT_EQ(platform_.urlLauncher.launched.size(), 1);
    EXPECT_EQ(platform_.urlLauncher.launched[0], QUrl(QStringLiteral("https://fenwa.example/changelog")));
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
    std::unique_ptr<FeedbackScreen> owned(screen);
    ASSERT_TRUE(waitUntil([&] { return platform_.webView.opened.size() == 1; }));
    EXPECT_EQ(platform_.webView.opened[0], QUrl(QStringLiteral("https://fenwa.example/feedback")));
    EXPECT_TRUE(screen->loading());
    emit platform_.webView.loadError(1, QStringLiteral("net::ERR_NAME_NOT_RESOLVED"));
    EXPECT_TRUE(screen->loading());
    emit platform_.webView.loadFinished(1);
    EXPECT_FALSE(screen->loading());
    // A screen closed while its page loads ignores the late report.
    QPointer<FeedbackScreen> closing = new FeedbackScreen(platform_.webView, QStringLiteral("https://fenwa.example/feedback"));
    ASSERT_TRUE(waitUntil([&] { return platform_.webView.opened.size() == 2; }));
    byName<QPushButton>(closing, QStringLiteral("Close"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(closing.isNull());
    emit platform_.webView.loadFinished(2);
}

TEST_F(SettingsPageTest, UpdateDialogOffersOnlyAllowedLinks) {
    PresetUpdates* updates = nullptr;
    ProviderContainer c({overrideWithValue(platformClientsProvider, platform_.clients()),
                         overrideWithValue(updateFeedProvider, UpdateFeed{QStringLiteral("https://feed.example/a.xml"),
                                                                         {QStringLiteral("dl.example.com")}}),
                         overrideWith(updateNotifierProvider, [&updates] { return updates = new PresetUpdates; })});
    c.read(updateNotifierProvider);
    struct Row {
        std::optional<QString> download, notes;
        bool downloadEnabled, notesShown;
    };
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
        EXPECT_EQ(notes->isVisibleTo(&dialog), r.notesShown);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Fenwa 2.0.0 is available"));
        if (r.notesShown) {
            notes->click();
            EXPECT_EQ(platform_.urlLauncher.launched, QList<QUrl>{QUrl(*r.notes)});
        }
        if (r.downloadEnabled) {
            download->click();
            EXPECT_EQ(platform_.urlLauncher.launched.last(), QUrl(*r.download));
        }
    }
}

}  // namespace
