// The cloud editor's pieces: the setup guides, the bucket picker's filter and the masked display
// of stored secrets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "cloud/ui/bucket_picker_dialog.h"
#include "cloud/ui/masked_secret_field.h"
#include "cloud/ui/provider_icons.h"
#include "cloud/providers/s3/s3_policy.h"
#include "cloud/ui/provider_setup_guide.h"
#include "core/json.h"

using namespace fenwa;

namespace {

QStringList labelTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts;
}

}  // namespace

TEST(SetupGuide, EveryProviderNumbersItsStepsFromOneAndOnlyTheSecondS3StepHasThePolicy) {
    const std::vector<std::pair<CloudProviderType, int>> expected{{CloudProviderType::s3, 5},
                                                                  {CloudProviderType::gcs, 4},
                                                                  {CloudProviderType::azure, 4},
                                                                  {CloudProviderType::sftp, 4},
                                                                  {CloudProviderType::gdrive, 3}};
    for (auto [provider, count] : expected) {
        ProviderSetupGuide guide(provider, "Label");
        const QStringList texts = labelTexts(&guide);
        EXPECT_TRUE(texts.contains("Setup guide — Label"));
        EXPECT_EQ(guide.findChildren<QWidget*>("setupStep").size(), count) << enumName(provider).toStdString();
        for (int n = 1; n <= count; ++n) EXPECT_TRUE(texts.contains(QString::number(n)));
        EXPECT_FALSE(texts.contains(QString::number(count + 1)));
        const auto steps = setupStepsFor(provider);
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(steps[i].snippet.has_value(), provider == CloudProviderType::s3 && i == 1);
        EXPECT_EQ(guide.findChildren<QWidget*>("policySnippet").size(), provider == CloudProviderType::s3 ? 1 : 0);
    }
}

TEST(SetupGuide, ThePolicyIsTwoSpaceJsonAndTheCopyButtonCopiesItExactly) {
    const QString policy = s3GuidePolicy();
    const Json parsed = Json::parse(policy.toStdString());
    EXPECT_EQ(QString::fromStdString(parsed.dump(2)), policy);

    ProviderSetupGuide guide(CloudProviderType::s3, "AWS S3");
    QApplication::clipboard()->clear();
    QToolButton* copy = nullptr;
    for (auto* b : guide.findChildren<QToolButton*>())
        if (b->toolTip() == "Copy") copy = b;
    ASSERT_NE(copy, nullptr);
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), policy);
}

TEST(SetupGuide, MultiLineStepsKeepTheirBreaksAndLeadingBlanks) {
    const auto azure = setupStepsFor(CloudProviderType::azure);
    EXPECT_EQ(azure[1].text.split('\n').value(1), "  Allowed services      → ✓ Blob");
    const auto sftp = setupStepsFor(CloudProviderType::sftp);
    EXPECT_EQ(sftp[1].text.split('\n').value(2), "  Windows       → C:\\Users\\you\\.ssh\\id_rsa");
    ProviderSetupGuide guide(CloudProviderType::azure, "Azure Blob");
    EXPECT_TRUE(labelTexts(&guide).contains(azure[1].text));
}

TEST(BucketPicker, FilterIsCaseBlindUntrimmedAndKeepsListingOrder) {
    const QStringList names{"app-logs", "backup", "Logs-2024", "my data", "zeta"};
    struct Case {
        QString filter;
        QStringList kept;
    };
    for (const Case& c : std::vector<Case>{{"", names},
                                           {"LOGS", {"app-logs", "Logs-2024"}},
                                           {" ", {"my data"}},
                                           {"a", {"app-logs", "backup", "my data", "zeta"}},
                                           {"logs ", {}}})
        EXPECT_EQ(filterNames(names, c.filter), c.kept) << c.filter.toStdString();
    EXPECT_EQ(bucketPickerTitle(1, "bucket"), "1 accessible bucket");
    EXPECT_EQ(bucketPickerTitle(12, "container"), "12 accessible containers");
}

TEST(BucketPicker, TypingFiltersShowsTheNoMatchTextAndATapChoosesTheName) {
    BucketPickerDialog dialog({"app-logs", "backup", "Logs-2024"}, "container");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "3 accessible containers");
    EXPECT_EQ(dialog.filterInput()->placeholderText(), "Filter containers…");
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.filterInput()->hasFocus(); }));

    QTest::keyClicks(dialog.filterInput(), "LOGS");
    EXPECT_EQ(dialog.shownNames(), (QStringList{"app-logs", "Logs-2024"}));
    dialog.filterInput()->setText("nothing");
    EXPECT_EQ(dialog.shownNames(), QStringList{});
    EXPECT_EQ(dialog.emptyText(), "No containers match");
    EXPECT_TRUE(labelTexts(&dialog).contains("3 accessible containers"));
    dialog.filterInput()->clear();
    EXPECT_EQ(dialog.shownNames(), (QStringList{"app-logs", "backup", "Logs-2024"}));
    EXPECT_EQ(dialog.emptyText(), "");

    QListWidgetItem* backup = dialog.list()->item(1);
    QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {}, dialog.list()->visualItemRect(backup).center());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen(), QString("backup"));
}

TEST(BucketPicker, EscapeAndCancelReturnNothing) {
    {
        BucketPickerDialog dialog({"a", "b"}, "bucket");
        dialog.show();
        QTest::keyClick(dialog.filterInput(), Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.chosen(), std::nullopt);
    }
    BucketPickerDialog dialog({"a", "b"}, "bucket");
    dialog.show();
    for (auto* b : dialog.findChildren<QPushButton*>())
        if (b->text() == "Cancel") b->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.chosen(), std::nullopt);
}

TEST(MaskedSecret, AStoredSecretShowsOneFixedMaskWithNoneOfItsCharactersNorItsLength) {
    EXPECT_EQ(maskSecret(""), "");
    const QString mask = maskSecret("x");
    for (const QString secret : {QString("k"), QString("pa55wd!"), QString("AKIAIOSFODNN7EXAMPLE"),
                                 QString("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"), QString(300, 'Q')}) {
        EXPECT_EQ(maskSecret(secret), mask);
        for (QChar c : secret) EXPECT_FALSE(mask.contains(c)) << secret.toStdString();
    }
}

TEST(MaskedSecret, AServiceAccountShowsItsSizeBand) {
    const std::vector<std::pair<qsizetype, QString>> bands{
        {0, "< 2 KB"},     {2047, "< 2 KB"},     {2048, "2–5 KB"},  {3000, "2–5 KB"},
        {5119, "2–5 KB"},  {5120, "5–20 KB"},    {20479, "5–20 KB"}, {20480, "> 20 KB"}};
    for (const auto& [length, band] : bands) EXPECT_EQ(serviceAccountSizeLabel(length), band) << length;
    EXPECT_EQ(storedSecretDisplay("serviceAccountJson", QString(3000, '{')), "[Configured — 2–5 KB]");
}

TEST(MaskedSecret, TheFieldShowsTheMaskAndChangeAsksToReplace) {
    const QString secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    int changes = 0;
    MaskedSecretField field("secretKey", "Secret Key", true, secret, [&] { ++changes; });
    const QStringList texts = labelTexts(&field);
    EXPECT_TRUE(texts.contains("Secret Key *"));
    EXPECT_EQ(field.shownText(), maskSecret(secret));
    for (const QString& text : texts) EXPECT_FALSE(text.contains("wJal") || text.contains("KEY")) << text.toStdString();
    auto buttons = field.findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->toolTip(), "Change — you will need to re-enter the full value");
    buttons[0]->click();
    EXPECT_EQ(changes, 1);
}

TEST(ProviderIcons, EveryMarkIsDrawnInTheColourAsked) {
    for (CloudProviderType provider : allValues<CloudProviderType>()) {
        const QImage image = providerBrandIcon(provider, 24, providerAccentColor(provider)).toImage();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 0) continue;
                ++painted;
                if (c.alpha() == 255) EXPECT_EQ(c.rgb(), providerAccentColor(provider).rgb());
            }
        EXPECT_GT(painted, 40) << enumName(provider).toStdString();
    }
    // A mark wider than high keeps its proportions instead of being squeezed into the square.
    const QImage wide = providerBrandIcon(CloudProviderType::s3, 64, Qt::black).toImage();
    int top = 64, bottom = -1, left = 64, right = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (wide.pixelColor(x, y).alpha() > 0) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    EXPECT_GT(double(right - left + 1) / (bottom - top + 1), 1.5);
}
