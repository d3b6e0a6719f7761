// The small cloud displays of the run pages: the set-up banner, the provider picker, the provider
// chip and the upload status area following the cloud state.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "cloud/accounts/credential_manager.h"
#include "cloud/ui/cloud_provider_picker.h"
#include "cloud/ui/cloud_setup_banner.h"
#include "cloud/ui/provider_chip.h"
#include "cloud/ui/upload_status_line.h"
#include "core/platform/fake_platform.h"
#include "model/navigation_state.h"
#include "app_data_home.h"
#include "await.h"
#include "../print_qstring.h"

using namespace fenwa;
using P = CloudProviderType;
using U = CloudUploadState;

namespace {

// The cloud state as a run would publish it.
class ScriptedCloud : public CloudNotifier {
public:
    void show(const CloudState::Changes& changes) { publish(changes); }
};

class CloudCardsTest : public ::testing::Test {
protected:
    CloudCardsTest()
        : container_({overrideWithValue(platformClientsProvider, platform_.clients()),
                      overrideWithValue(credentialManagerProvider,
                                        std::make_shared<CredentialManager>(&platform_.secureStorage, home_.appDir())),
                      overrideWith(cloudNotifierProvider, [] { return std::make_unique<ScriptedCloud>(); })}) {
        test::runTask(cloud().loaded());
    }
    ScriptedCloud& cloud() { return static_cast<ScriptedCloud&>(container_.notifier(cloudNotifierProvider)); }

    test::AppDataHome home_;
    FakePlatform platform_;
    ProviderContainer container_;
};

QStringList labelTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
    return texts;
}

}  // namespace

TEST_F(CloudCardsTest, SetUpCloudSelectsTheCloudTabBeforeTheSettingsSection) {
    container_.notifier(settingsTabProvider).set(3);
    std::vector<QString> seen;
    auto nav = container_.listen(appNavProvider, [&](const AppNav&, const AppNav& next) { seen.push_back(enumName(next)); });
    auto tab = container_.listen(settingsTabProvider, [&](const int&, const int& next) { seen.push_back(QString::number(next)); });
    CloudSetupBanner banner(container_);
    EXPECT_TRUE(labelTexts(&banner).contains("No cloud provider configured. Add and verify one to enable uploads."));
    QPushButton* button = banner.findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Set up Cloud");
    button->click();
    EXPECT_EQ(seen, (std::vector<QString>{"2", "settings"}));
}

TEST_F(CloudCardsTest, ThePickerOffersNoUploadThenEveryProviderAndSetUpOnlyWhileNothingIsConfigured) {
    std::vector<std::optional<P>> chosen;
    CloudProviderPicker picker(container_, {}, [&](std::optional<P> p) { chosen.push_back(p); });
    picker.show();
    EXPECT_EQ(picker.shownText(), "No upload");

    picker.open();
    QStringList expected{"No upload"};
    for (const CloudProviderInfo& p : cloudProviders()) expected << p.label;
    EXPECT_EQ(picker.visibleRows(), expected);
    QPushButton* setUp = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        for (auto* b : w->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == "Set up cloud provider…") setUp = b;
    ASSERT_NE(setUp, nullptr);
    setUp->click();
    EXPECT_EQ(container_.read(appNavProvider), AppNav::settings);
    EXPECT_EQ(container_.read(settingsTabProvider), 0);  // whichever tab was last shown
    EXPECT_TRUE(chosen.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker.isOpen(); }, 2000));

    picker.setChoice({.selected = P::s3, .selectedConfigured = true, .configured = {P::s3}});
    EXPECT_EQ(picker.shownText(), label(P::s3));
    picker.open();
    for (QWidget* w : QApplication::topLevelWidgets())
        for (auto* b : w->findChildren<QPushButton*>())
            EXPECT_FALSE(b->isVisible() && b->text() == "Set up cloud provider…");
    picker.chooseItem(0);
    picker.open();
    picker.chooseItem(4);
    EXPECT_EQ(chosen, (std::vector<std::optional<P>>{std::nullopt, P::sftp}));
}

TEST(ProviderChip, IsAControlNamedAfterItsProviderThatRunsItsAction) {
    int taps = 0;
    ProviderChip chip(P::gdrive, [&] { ++taps; });
    chip.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&chip);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), label(P::gdrive));
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps, 1);
    EXPECT_GT(chip.sizeHint().width(), QFontMetrics(chip.font()).horizontalAdvance(label(P::gdrive)));
}

TEST_F(CloudCardsTest, TheStatusAreaFollowsAnUploadFromProgressToTheDoneCard) {
    cloud().show({.selectedProvider = P::s3, .sourcePath = "/data/logs", .status = U::uploading, .progress = 0.0,
                  .sourceIsFolder = true, .fileCount = 4, .filesDone = 0});
    UploadStatusLine line(container_);
    ASSERT_EQ(line.display(), UploadDisplay::progress);
    UploadProgressCard* card = line.progressCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->line(), "File 1 / 4 · 0%");

    // Later figures update the same card, so its elapsed time keeps counting.
    cloud().show({.progress = 0.999, .filesDone = 3});
    EXPECT_EQ(line.progressCard(), card);
    EXPECT_EQ(card->line(), "File 4 / 4 · 99%");
    EXPECT_EQ(card->barValue(), 999);

    cloud().show({.status = U::done, .result = UploadResult{.remotePath = "logs", .bytes = 4096, .fileCount = 12}});
    EXPECT_EQ(line.display(), UploadDisplay::done);
    EXPECT_EQ(line.progressCard(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(labelTexts(&line).contains("12 files → logs"));
    EXPECT_TRUE(line.findChildren<QToolButton*>().isEmpty());

    cloud().show({.status = U::error, .clearResult = true, .clearError = true});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(labelTexts(&line).contains("Upload failed"));
}

TEST(UploadDoneCard, TheCopyIconPutsTheRemotePathOnTheClipboard) {
    UploadDoneCard card(UploadResult{.remotePath = "reports/2026/q4.csv.zl", .bytes = 10});
    auto buttons = card.findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 1);
    QApplication::clipboard()->clear();
    buttons[0]->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "reports/2026/q4.csv.zl");
}
