// The batch's cloud stage: which providers are offered, the destination panel's changes, and a
// remote folder typed into the page that survives the changes after it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "automation/ui/batch/batch_page.h"
#include "automation/ui/batch/batch_pipeline_card.h"
#include "automation/ui/batch/cloud_destination_panel.h"
#include "cloud/accounts/cloud_notifier.h"
#include "screen_test_util.h"

using namespace fenwa;
using M = BatchPipelineMode;
using P = CloudProviderType;

namespace {

// Only the profile map is filled and the rest of the state keeps its defaults. A provider left out
// of the map stands for one without profiles.
CloudState cloudWith(std::map<P, std::vector<CloudProfile>> profiles) {
    CloudState s;
    s.profilesByProvider = std::move(profiles);
    return s;
}

// The two paths, f0.csv and f1.csv, are not created on disk here. Their extension is what matters,
// since it decides which stages the card offers, and the cloud fields stay unset until a test
// fills them.
BatchState csvBatch(M mode) {
    BatchState s;
    s.config.mode = mode;
    for (int i = 0; i < 2; ++i) {
        BatchItem item;
        item.path = "/data/f" + QString::number(i) + ".csv";
        s.items.push_back(item);
    }
    return s;
}

// isVisibleTo asks whether the button would show if root were shown, so this also works on cards
// that are never shown. Null means absent or hidden; tests use it as the "not there" check, so a
// click on the result needs the button to exist.
QAbstractButton* button(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(root) && b->text() == text) return b;
    return nullptr;
}

// Look the panel up again after each change to the page: a rebuild replaces it, and a pointer kept
// from before may then be dangling.
CloudDestinationPanel* shownPanel(QWidget* root) {
    for (auto* p : root->findChildren<CloudDestinationPanel*>())
        if (p->isVisibleTo(root)) return p;
    return nullptr;
}

// Opens setState to the test, so a whole batch state can be published without picking files. It
// has to be installed through a provider override, or the cast that reaches show() is invalid.
class ScriptedBatch : public BatchNotifier {
public:
    void show(BatchState s) { setState(std::move(s)); }
};

// Replaces the real build step with a fixed state, so the page sees just the profiles the test
// names.
class ScriptedCloud : public CloudNotifier {
public:
    explicit ScriptedCloud(CloudState s) : first_(std::move(s)) {}

protected:
    CloudState build() override { return first_; }

private:
    CloudState first_;
};

}  // namespace

TEST(BatchCloudChoices, OfferedProvidersAndProviderChoice) {
    // Only Drive, or only unverified profiles: nothing to offer.
    EXPECT_TRUE(offeredBatchProviders(cloudWith({{P::gdrive, {test::cloudProfile("d", true)}}})).isEmpty());
    EXPECT_TRUE(offeredBatchProviders(cloudWith({{P::s3, {test::cloudProfile("a", false)}}})).isEmpty());
    // One provider per case: SFTP has a single verified profile, S3 mixes an unverified one with a
    // verified default "b", Azure has none verified, and Drive is verified but still not offered.
    // The map sorts its keys, so the order written here has no effect.
    const CloudState cloud = cloudWith({{P::sftp, {test::cloudProfile("s", true)}},
                                        {P::s3, {test::cloudProfile("a", false), test::cloudProfile("b", true, true), test::cloudProfile("c", true)}},
                                        {P::azure, {test::cloudProfile("z1", false), test::cloudProfile("z2", false)}},
                                        {P::gdrive, {test::cloudProfile("d", true)}}});
    EXPECT_EQ(offeredBatchProviders(cloud), (QList<P>{P::s3, P::sftp}));

    PipelineConfig config;
    // "old" belongs to no provider in the map, so finding it afterwards proves the id was left
    // alone.
    config.cloudProfileId = "old";
    const struct {
        P provider;
        std::optional<QString> profileId;
    } choices[] = {
        {P::s3, "b"},        // the default profile
        {P::azure, "z1"},    // no default: the first, verified or not
        {P::gcs, "old"},     // no profiles: the id stays
    };
    for (const auto& c : choices) {
        // Each round starts from the same config, so one choice cannot influence the next.
        const PipelineConfig next = withBatchProvider(config, c.provider, cloud);
        EXPECT_EQ(next.cloudProviderType, c.provider);
        EXPECT_EQ(next.cloudProfileId, c.profileId) << storageKey(c.provider).toStdString();
    }

    // A named profile that is not verified any more gives way to the verified default, else the first.
    auto named = [](P provider, QString id) {
        PipelineConfig c;
        c.cloudProviderType = provider;
        c.cloudProfileId = id;
        return c;
    };
    // "a" still exists under S3 but is unverified, which counts the same as the missing "gone" on
    // the next line.
    EXPECT_EQ(replacementBatchProfile(named(P::s3, "a"), cloud), "b");
    EXPECT_EQ(replacementBatchProfile(named(P::s3, "gone"), cloud), "b");
    EXPECT_EQ(replacementBatchProfile(named(P::sftp, "gone"), cloud), "s");
    // "c" is verified, so it stays although "b" is the default. An empty result means there is
    // nothing to replace.
    EXPECT_EQ(replacementBatchProfile(named(P::s3, "c"), cloud), std::nullopt);
    EXPECT_EQ(replacementBatchProfile(named(P::azure, "gone"), cloud), std::nullopt);  // nothing verified
    EXPECT_EQ(replacementBatchProfile(PipelineConfig{}, cloud), std::nullopt);
}

TEST(BatchCloudCard, CloudColumnWithAndWithoutProviders) {
    ProviderContainer container;
    std::vector<PipelineConfig> changes;
    // Changes are only recorded and never fed back, so a card goes on working from the
    // configuration it was built with.
    auto record = [&changes](PipelineConfig c) { changes.push_back(c); };

    // A cloud mode without anything verified: the disabled toggle and the set-up banner.
    const CloudState none = cloudWith({{P::gdrive, {test::cloudProfile("d", true)}}});
    BatchPipelineCard blocked(csvBatch(M::compressThenCloud), none, container, record);
    auto* cloud = static_cast<StageToggle*>(button(&blocked, "CLOUD"));
    EXPECT_FALSE(cloud->isEnabled());
    // The mode includes the upload, yet the toggle must not look switched on while no provider can
    // take it.
    EXPECT_FALSE(cloud->isActive());
    EXPECT_TRUE(button(&blocked, "Set up Cloud"));
    EXPECT_FALSE(blocked.findChild<CloudDestinationPanel*>());

    // With a verified provider the stage turns on and off, and combines with the others.
    const CloudState s3 = cloudWith({{P::s3, {test::cloudProfile("a", true)}}});
    BatchPipelineCard card(csvBatch(M::compressOnly), s3, container, record);
    EXPECT_FALSE(card.findChild<CloudDestinationPanel*>());
    // click() works on a card that was never shown; the button only has to be enabled.
    button(&card, "CLOUD")->click();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.back().mode, M::compressThenCloud);

    BatchPipelineCard uploading(csvBatch(M::compressThenCloud), s3, container, record);
    button(&uploading, "CONVERT")->click();
    EXPECT_EQ(changes.back().mode, M::fullPipeline);
    EXPECT_TRUE(static_cast<StageToggle*>(button(&uploading, "CLOUD"))->isActive());
    auto* panel = uploading.findChild<CloudDestinationPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(button(&uploading, "Set up Cloud"));
    EXPECT_EQ(panel->providerSelect()->shownText(), "Select provider");
    // Drops the earlier taps, so the next check counts only what the provider choice reports.
    changes.clear();
    panel->providerSelect()->chooseItem(0);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].cloudProviderType, P::s3);
    // Provider and profile arrive in one change. No S3 profile is marked as default here, so the
    // first one, "a", is taken.
    EXPECT_EQ(changes[0].cloudProfileId, "a");
    // Still compressThenCloud although CONVERT was tapped before: that tap was reported but not
    // applied to this card.
    EXPECT_EQ(changes[0].mode, M::compressThenCloud);
}

TEST(BatchCloudPanel, ProfileSelectRemoteFolderAndLateProfileFix) {
    // S3 has two verified profiles, enough for a profile select, while SFTP has one and gets none.
    // Both halves of the test rest on this difference.
    const CloudState cloud = cloudWith({{P::s3, {test::cloudProfile("a", true), test::cloudProfile("b", true, true), test::cloudProfile("u", false)}},
                                        {P::sftp, {test::cloudProfile("s", true)}}});
    std::vector<PipelineConfig> changes;
    auto record = [&changes](PipelineConfig c) { changes.push_back(c); };

    PipelineConfig config;
    config.mode = M::compressThenCloud;
    config.cloudProviderType = P::s3;
    config.cloudProfileId = "a";
    CloudDestinationPanel panel(config, {P::s3, P::sftp}, cloud, record);
    ASSERT_TRUE(panel.profileSelect());
    EXPECT_EQ(panel.profileSelect()->shownText(), "Profile a");
    panel.profileSelect()->chooseItem(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].cloudProfileId, "b");

    // The remote folder goes over exactly as typed; the hint is not a value.
    EXPECT_EQ(panel.remoteFolder()->placeholderText(), "batch/");
    EXPECT_EQ(panel.remoteFolder()->text(), "");
    // The leading space is deliberate: trimming the text would make the next check fail. Keys are
    // sent one by one, so the last recorded change holds the full text.
    QTest::keyClicks(panel.remoteFolder(), " in/");
    EXPECT_EQ(changes.back().cloudRemotePrefix, " in/");
    QTest::keyClick(panel.remoteFolder(), Qt::Key_Backspace);
    EXPECT_EQ(changes.back().cloudRemotePrefix, " in");
    // A provider chosen after typing keeps the folder.
    panel.providerSelect()->chooseItem(1);
    EXPECT_EQ(changes.back().cloudProviderType, P::sftp);
    // The panel was built with an empty prefix and never got its own changes back, so it must
    // carry the typed text itself.
    EXPECT_EQ(changes.back().cloudRemotePrefix, " in");

    // One verified profile: no profile select; a config naming another profile switches to it
    // once the panel has been drawn.
    changes.clear();
    config.cloudProviderType = P::sftp;
    config.cloudProfileId = "deleted";
    QWidget window;
    auto* single = new CloudDestinationPanel(config, {P::s3, P::sftp}, cloud, record, &window);
    EXPECT_FALSE(single->profileSelect());
    // Building the panel must not report anything yet, even though "deleted" is already known to
    // be wrong.
    EXPECT_TRUE(changes.empty());
    window.show();
    // The wait runs the event loop, which lets the panel be drawn and the later report arrive.
    ASSERT_TRUE(QTest::qWaitFor([&changes] { return !changes.empty(); }, 2000));
    EXPECT_EQ(changes[0].cloudProfileId, "s");
    EXPECT_EQ(changes[0].cloudProviderType, P::sftp);

    // A panel that is not shown changes nothing.
    changes.clear();
    {
        // The config still names "deleted", so this panel would report a switch to "s" if it were
        // drawn.
        CloudDestinationPanel hidden(config, {P::sftp}, cloud, record);
        QCoreApplication::processEvents();
    }
    // A second pass after the panel is destroyed: a call still queued for it must not reach the
    // recorder.
    QCoreApplication::processEvents();
    EXPECT_TRUE(changes.empty());
}

// On the page, typing a remote folder keeps the field (no rebuild under the cursor), and the
// stage taps after it keep what was typed.
TEST(BatchCloudPage, TypedRemoteFolderSurvivesLaterChanges) {
    const CloudState cloud = cloudWith({{P::s3, {test::cloudProfile("a", true)}}});
    ProviderContainer container({overrideWith(batchProvider, [] { return new ScriptedBatch; }),
                                 overrideWith(cloudNotifierProvider, [cloud] { return new ScriptedCloud(cloud); })});
    QWidget window;
    auto* page = new BatchPage(container, &window);
    window.resize(1000, 760);
    page->resize(1000, 760);
    window.show();
    BatchState s = csvBatch(M::compressThenCloud);
    s.config.cloudProviderType = P::s3;
    s.config.cloudProfileId = "a";
    // Published after the page is up, so the page has to react to a state change rather than read
    // the batch while being built.
    static_cast<ScriptedBatch&>(container.notifier(batchProvider)).show(s);
    ASSERT_TRUE(shownPanel(page));
    // Kept to compare addresses: equal after typing, different after a stage tap. Once the stage
    // has changed, the old field may be gone, so it must not be dereferenced.
    auto* field = shownPanel(page)->remoteFolder();
    field->setFocus();
    QTest::keyClicks(field, "nightly/");
    // Reading from the provider shows that the text went through the panel and the page into the
    // batch configuration.
    EXPECT_EQ(container.read(batchProvider).config.cloudRemotePrefix, "nightly/");
    EXPECT_EQ(shownPanel(page)->remoteFolder(), field);
    EXPECT_EQ(field->text(), "nightly/");

    button(page, "CONVERT")->click();
    EXPECT_EQ(container.read(batchProvider).config.mode, M::fullPipeline);
    EXPECT_EQ(container.read(batchProvider).config.cloudRemotePrefix, "nightly/");
    ASSERT_TRUE(shownPanel(page));
    EXPECT_NE(shownPanel(page)->remoteFolder(), field);
    // The new field can only know the text from the stored configuration, so a prefix kept in the
    // old widget alone would be lost here.
    EXPECT_EQ(shownPanel(page)->remoteFolder()->text(), "nightly/");

    // A prefix set from elsewhere (a reset) reaches the field.
    container.notifier(batchProvider).setConfig(container.read(batchProvider).config.copyWith({.cloudRemotePrefix = "x/"}));
    ASSERT_TRUE(shownPanel(page));
    EXPECT_EQ(shownPanel(page)->remoteFolder()->text(), "x/");
}

// The plan dialog's cloud lines and local copies, by mode.
TEST(BatchCloudPlan, UploadLineWarningAndLocalCopies) {
    const CloudState cloud = cloudWith({{P::s3, {test::cloudProfile("a", true)}}});
    // Hidden labels are collected too, because the plan is not shown in the loop below.
    auto labels = [](QWidget* root) {
        QStringList out;
        for (QLabel* l : root->findChildren<QLabel*>())
            if (!l->text().isEmpty()) out << l->text();
        return out;
    };
    auto boxes = [](QWidget* root) {
        QStringList out;
        for (QCheckBox* b : root->findChildren<QCheckBox*>()) out << b->text();
        return out;
    };
    const QString missing = "Cloud profile no longer exists";
    const struct {
        M mode;
        std::optional<P> provider;
        std::optional<QString> profile;
        QString prefix;
        QString uploadLine;  // empty: none
        // True when a profile id is set but cannot be found: "deleted" under S3, or "a" with no
        // provider at all. No id gives no warning.
        bool warning;
        // Compared in order, converted before compressed. Copies are offered only when an upload
        // follows a step that makes files, so cloudOnly and compressOnly list none.
        QStringList checkboxes;
    } cases[] = {
        {M::compressThenCloud, P::s3, "a", "nightly/", "Upload to AWS S3  · Profile a  · prefix: nightly/", false,
         {"Save compressed .zl files"}},
        {M::compressThenCloud, P::s3, "deleted", "", "Upload to AWS S3", true, {"Save compressed .zl files"}},
        {M::cloudOnly, std::nullopt, std::nullopt, "", "Upload to cloud", false, {}},
        {M::cloudOnly, std::nullopt, "a", "", "Upload to cloud", true, {}},
        {M::convertThenCloud, P::s3, "a", "", "Upload to AWS S3  · Profile a", false, {"Save converted PARQUET files"}},
        {M::fullPipeline, P::s3, "a", "", "Upload to AWS S3  · Profile a", false,
         {"Save converted PARQUET files", "Save compressed .zl files"}},
        {M::compressOnly, P::s3, "a", "", "", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uploadLine.toStdString() + " " + batchModeLabel(c.mode).toStdString());
        BatchState s = csvBatch(c.mode);
        s.config.cloudProviderType = c.provider;
        s.config.cloudProfileId = c.profile;
        s.config.cloudRemotePrefix = c.prefix;
        BatchPlanPanel plan(s, cloud);
        const QStringList texts = labels(&plan);
        if (!c.uploadLine.isEmpty()) EXPECT_TRUE(texts.contains(c.uploadLine)) << texts.join(" | ").toStdString();
        // filter() matches part of a text, so a second upload line with a different ending is
        // caught as well.
        EXPECT_FALSE(texts.filter("Upload to").size() > 1);
        EXPECT_EQ(texts.contains(missing), c.warning);
        EXPECT_EQ(boxes(&plan), c.checkboxes);
    }

    // Unchecked copies go with the configuration the dialog returns; the other flag stays.
    BatchState s = csvBatch(M::fullPipeline);
    s.config.cloudProviderType = P::s3;
    s.config.cloudProfileId = "a";
    BatchPlanPanel plan(s, cloud);
    for (QCheckBox* b : plan.findChildren<QCheckBox*>())
        if (b->text() == "Save compressed .zl files") b->click();
    EXPECT_FALSE(plan.config().saveCompressedLocally);
    EXPECT_TRUE(plan.config().saveConvertedLocally);
    // A tap on the line under a checkbox toggles it too.
    plan.show();
    QList<QLabel*> subs;
    for (QLabel* l : plan.findChildren<QLabel*>())
        if (l->text() == "Uncheck to remove local copies after upload") subs << l;
    // Both checkboxes carry the same hint. The first belongs to the converted files, which is why
    // clicking subs[0] changes saveConvertedLocally.
    ASSERT_EQ(subs.size(), 2);
    QTest::mouseClick(subs[0], Qt::LeftButton);
    EXPECT_FALSE(plan.config().saveConvertedLocally);
}
