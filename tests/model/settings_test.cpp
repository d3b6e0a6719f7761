#include <gtest/gtest.h>

#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

#include "model/json_util.h"
#include "model/settings_notifiers.h"
#include "model_test_util.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

class SettingsTest : public AppDirTest {
protected:
    // Stored preferences as another run left them.
    void storePreferences(const QByteArray& json) { writeAll(appFile(QStringLiteral("fenwa_preferences.json")), json); }
    Json storedPreferences() { return parseJson(readAll(appFile(QStringLiteral("fenwa_preferences.json")))); }
};

// Called on the store worker: its state is atomic, and each switch is recorded with its thread.
class FakeLaunch : public LaunchAtLoginControl {
public:
    std::atomic<bool> enabled = false;
    std::atomic<bool> fail = false;
    // A switch to this value is refused.
    std::atomic<int> refuse = -1;
    // When set, each switch waits for a permit first.
    QSemaphore* gate = nullptr;
    struct Call {
        bool on;
        QThread* thread;
    };
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool isEnabled() override { return enabled; }
    bool setEnabled(bool on, QString* error) override {
        if (gate && !gate->tryAcquire(1, 5000)) *error = QStringLiteral("no permit");
        {
            std::lock_guard lock(mutex_);
            calls_.push_back({on, QThread::currentThread()});
        }
        if (fail || refuse == int(on)) {
            *error = QStringLiteral("autostart folder is read-only");
            return false;
        }
        enabled = on;
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class FakePicker : public FolderPicker {
public:
    std::optional<QString> answer;
    QString title;
    QCoro::Task<std::optional<QString>> pickFolder(QString t) override {
        title = t;
        co_return answer;
    }
};

}  // namespace

TEST_F(SettingsTest, FreshStartShowsTheDefaults) {
    ProviderContainer c;
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::system);
    EXPECT_EQ(c.read(paletteProvider), AppPalette::flame);
    EXPECT_EQ(c.read(appSettingsProvider), (AppSettings{true, std::nullopt}));
    EXPECT_TRUE(c.read(autoCheckUpdatesProvider));
    EXPECT_FALSE(c.read(pipelineHintDismissedProvider));
    EXPECT_FALSE(c.read(launchAtStartupProvider));
    EXPECT_TRUE(c.read(outputFolderProvider).isLoading());
    runTask(c.notifier(themeModeProvider).whenLoaded());
    runTask(c.notifier(paletteProvider).whenLoaded());
    runTask(c.notifier(appSettingsProvider).whenLoaded());
    runTask(c.notifier(autoCheckUpdatesProvider).whenLoaded());
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::system);
    EXPECT_EQ(c.read(paletteProvider), AppPalette::flame);
    EXPECT_EQ(c.read(appSettingsProvider), (AppSettings{true, std::nullopt}));
    EXPECT_TRUE(c.read(autoCheckUpdatesProvider));
    EXPECT_FALSE(c.notifier(appSettingsProvider).changedByUser());
}

TEST_F(SettingsTest, StoredValuesAndTheirFallbacks) {
    struct Case {
        const char* json;
        ThemeMode theme;
        AppPalette palette;
        AppSettings settings;
        bool autoCheck;
        bool hint;
    } cases[] = {
        {R"({"fenwa_theme_mode":"dark","fenwa_palette":"ocean","fenwa_default_cloud":"gdrive","fenwa_auto_chain":false,
             "fenwa_auto_check_updates":false,"pipeline_empty_hint_dismissed":true})",
         ThemeMode::dark, AppPalette::ocean, {false, CloudProviderType::gdrive}, false, true},
        {R"({"fenwa_theme_mode":"Dark","fenwa_palette":"Ocean","fenwa_default_cloud":"drive"})", ThemeMode::system,
         AppPalette::flame, {true, std::nullopt}, true, false},
        {R"({"fenwa_theme_mode":"light","fenwa_palette":"silverFox","fenwa_default_cloud":"azure","pipeline_empty_hint_dismissed":false})",
         ThemeMode::light, AppPalette::silverFox, {true, CloudProviderType::azure}, true, false},
        {R"({"fenwa_theme_mode":7,"fenwa_auto_chain":"no","fenwa_default_cloud":"s3"})", ThemeMode::system, AppPalette::flame,
         {true, CloudProviderType::s3}, true, false},
    };
    for (const auto& k : cases) {
        const AppDataHome home;
        writeAll(home.appFile(QStringLiteral("fenwa_preferences.json")), k.json);
        ProviderContainer c;
        runTask(c.notifier(themeModeProvider).whenLoaded());
        runTask(c.notifier(paletteProvider).whenLoaded());
        runTask(c.notifier(appSettingsProvider).whenLoaded());
        runTask(c.notifier(autoCheckUpdatesProvider).whenLoaded());
        runTask(c.notifier(pipelineHintDismissedProvider).whenLoaded());
        EXPECT_EQ(c.read(themeModeProvider), k.theme) << k.json;
        EXPECT_EQ(c.read(paletteProvider), k.palette) << k.json;
        EXPECT_EQ(c.read(appSettingsProvider), k.settings) << k.json;
        EXPECT_EQ(c.read(autoCheckUpdatesProvider), k.autoCheck) << k.json;
        EXPECT_EQ(c.read(pipelineHintDismissedProvider), k.hint) << k.json;
    }
}

TEST_F(SettingsTest, SetterBeforeTheDeferredLoadWins) {
    storePreferences(R"({"fenwa_palette":"ocean","fenwa_theme_mode":"dark","fenwa_default_cloud":"s3"})");
    ProviderContainer c;
    auto palette = c.notifier(paletteProvider).set(AppPalette::violet);  // the load has not run yet
    auto theme = c.notifier(themeModeProvider).set(ThemeMode::light);
    auto cloud = c.notifier(appSettingsProvider).setDefaultCloud(std::nullopt);
    EXPECT_EQ(c.read(paletteProvider), AppPalette::violet);
    runTask(std::move(palette));
    runTask(std::move(theme));
    runTask(std::move(cloud));
    runTask(c.notifier(paletteProvider).whenLoaded());
    runTask(c.notifier(themeModeProvider).whenLoaded());
    runTask(c.notifier(appSettingsProvider).whenLoaded());
    EXPECT_EQ(c.read(paletteProvider), AppPalette::violet);
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::light);
    EXPECT_EQ(c.read(appSettingsProvider), (AppSettings{true, std::nullopt}));
    const Json stored = storedPreferences();
    EXPECT_EQ(stored["fenwa_palette"], "violet");
    EXPECT_EQ(stored["fenwa_theme_mode"], "light");
    EXPECT_FALSE(stored.contains("fenwa_default_cloud"));  // none removes the key
}

TEST_F(SettingsTest, SettersStoreNamesAndKeys) {
    ProviderContainer c;
    runTask(c.notifier(appSettingsProvider).setDefaultCloud(CloudProviderType::gdrive));
    runTask(c.notifier(autoCheckUpdatesProvider).set(false));
    runTask(c.notifier(themeModeProvider).set(ThemeMode::system));
    runTask(c.notifier(pipelineHintDismissedProvider).dismiss());
    EXPECT_TRUE(c.read(pipelineHintDismissedProvider));
    const Json stored = storedPreferences();
    EXPECT_EQ(stored["fenwa_default_cloud"], "gdrive");
    EXPECT_EQ(stored["fenwa_auto_check_updates"], false);
    EXPECT_EQ(stored["fenwa_theme_mode"], "system");
    EXPECT_EQ(stored["pipeline_empty_hint_dismissed"], true);
    EXPECT_FALSE(stored.contains("fenwa_auto_chain"));  // nothing writes it
}

TEST_F(SettingsTest, OutputFolderFallsBackAndPickerCancelKeepsIt) {
    storePreferences(R"({"fenwa_output_path":""})");
    {
        ProviderContainer c;
        runTask(c.notifier(outputFolderProvider).ready());
        EXPECT_EQ(c.read(outputFolderProvider).value(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        FakePicker picker;
        runTask(chooseOutputFolder(c.notifier(outputFolderProvider), picker));
        EXPECT_EQ(picker.title, QStringLiteral("Choose output folder"));
        EXPECT_EQ(c.read(outputFolderProvider).value(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
        picker.answer = QStringLiteral("/srv/out");
        runTask(chooseOutputFolder(c.notifier(outputFolderProvider), picker));
        EXPECT_EQ(c.read(outputFolderProvider).value(), QStringLiteral("/srv/out"));
    }
    EXPECT_EQ(storedPreferences()["fenwa_output_path"], "/srv/out");
    ProviderContainer again;
    runTask(again.notifier(outputFolderProvider).ready());
    EXPECT_EQ(again.read(outputFolderProvider).value(), QStringLiteral("/srv/out"));
}

TEST_F(SettingsTest, LaunchAtStartupAsksTheServiceAndRevertsAFailedSwitch) {
    auto launch = std::make_shared<FakeLaunch>();
    launch->enabled = true;
    ProviderContainer c({overrideWithValue(launchAtLoginControlProvider, std::shared_ptr<LaunchAtLoginControl>(launch))});
    EXPECT_FALSE(c.read(launchAtStartupProvider));
    ASSERT_TRUE(waitUntil([&] { return c.read(launchAtStartupProvider); }, 1000));
    runTask(c.notifier(launchAtStartupProvider).setEnabled(false));
    EXPECT_FALSE(launch->enabled);
    launch->fail = true;
    try {
        runTask(c.notifier(launchAtStartupProvider).setEnabled(true));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("autostart folder is read-only"));
    }
    EXPECT_FALSE(c.read(launchAtStartupProvider));
    // Without a registered service it stays off.
    ProviderContainer bare;
    EXPECT_FALSE(bare.read(launchAtStartupProvider));
    runDueTimers();  // the deferred load
    EXPECT_FALSE(bare.read(launchAtStartupProvider));
}

// The entry is written off the main thread, one switch after another in the order made: a quick
// on, off, on ends on, whatever failed in between.
TEST_F(SettingsTest, LaunchAtStartupSwitchesOffTheMainThreadInTheOrderMade) {
    QSemaphore gate;
    auto launch = std::make_shared<FakeLaunch>();
    launch->gate = &gate;
    launch->refuse = 0;
    ProviderContainer c({overrideWithValue(launchAtLoginControlProvider, std::shared_ptr<LaunchAtLoginControl>(launch))});
    auto& notifier = c.notifier(launchAtStartupProvider);
    runDueTimers();
    auto on = notifier.setEnabled(true);
    auto off = notifier.setEnabled(false);
    auto again = notifier.setEnabled(true);
    // Nothing written yet, and the switch already shows the last choice.
    EXPECT_TRUE(launch->calls().empty());
    EXPECT_TRUE(c.read(launchAtStartupProvider));
    gate.release(3);
    runTask(std::move(on));
    EXPECT_EQ(failureOf(std::move(off)), QStringLiteral("Exception: autostart folder is read-only"));
    runTask(std::move(again));
    const auto calls = launch->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].on);
    EXPECT_FALSE(calls[1].on);
    EXPECT_TRUE(calls[2].on);
    for (const auto& call : calls) EXPECT_NE(call.thread, QThread::currentThread());
    EXPECT_TRUE(launch->enabled);
    EXPECT_TRUE(c.read(launchAtStartupProvider));
}
