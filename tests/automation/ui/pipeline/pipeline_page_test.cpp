// The pipeline page: its decisions from the three step states, the run bar's label, colours and
// faces, the step cards' run-state faces, the connectors' links, the summary of a chained run and
// the cloud step panel, all over scripted step states.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "automation/pipeline_notifier.h"
#include "automation/ui/pipeline/cloud_step_panel.h"
#include "automation/ui/pipeline/pipeline_page.h"
#include "automation/ui/pipeline/pipeline_run_bar.h"
#include "automation/ui/pipeline/pipeline_step_card.h"
#include "automation/ui/result_cards.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/credential_manager.h"
#include "cloud/ui/cloud_provider_picker.h"
#include "cloud/accounts/cloud_providers.h"
#include "cloud/ui/provider_chip.h"
#include "compression/compression_notifier.h"
#include "conversion/conversion_notifier.h"
#include "core/platform/fake_platform.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/file_drop_zone.h"
#include "widgets/tab_order.h"
#include "app_data_home.h"
#include "await.h"
#include "test_support.h"
#include "screen_test_util.h"

using namespace fenwa;
using test::shownOf;
using P = CloudProviderType;
using Slot = StageSlotState;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class ScriptedConversion : public ConversionNotifier {
public:
    void show(const ConversionState::Changes& c) { setState(ConversionState{}.copyWith(c)); }
};
class ScriptedCompression : public CompressionNotifier {
public:
    void show(const CompressionState::Changes& c) { setState(CompressionState{}.copyWith(c)); }
};
class ScriptedCloud : public CloudNotifier {
public:
    void show(const CloudState::Changes& c) { publish(c); }
};

ConversionResult converted(qint64 in, qint64 out, const QString& path = "/out/rain.parquet") {
    ConversionResult r;
    r.inputPath = "/data/rain.csv";
    r.outputPath = path;
    r.inputBytes = in;
    r.outputBytes = out;
    r.rows = 10;
    r.duration = std::chrono::microseconds(12'345'678);
    r.sourceFormat = "csv";
    r.targetFormat = "parquet";
    return r;
}

CompressionJobResult compressed(qint64 in, qint64 out, const QString& path = "/out/rain.parquet.zl") {
    CompressionJobResult r;
    r.inputPath = "/out/rain.parquet";
    r.outputPath = path;
    r.inputBytes = in;
    r.outputBytes = out;
    r.ratio = out == 0 ? 1.0 : double(in) / double(out);
    r.elapsed = std::chrono::microseconds(2'500'900);
    return r;
}

CloudProfile profile(const QString& id, bool verified) {
    CloudProfile p;
    p.id = id;
    p.name = "profile " + id;
    if (verified) p.verifiedAt = 1'700'000'000'000'000;
    return p;
}

QStringList texts(QWidget* root) {
    QStringList t;
    for (QLabel* l : shownOf<QLabel>(root))
        if (!l->text().isEmpty()) t << l->text();
    for (QAbstractButton* b : shownOf<QAbstractButton>(root))
        if (!b->text().isEmpty()) t << b->text();
    return t;
}

QAbstractButton* button(QWidget* root, const QString& text) {
    for (QAbstractButton* b : shownOf<QAbstractButton>(root))
        if (b->text() == text) return b;
    return nullptr;
}

class PipelinePageTest : public ::testing::Test {
protected:
    PipelinePageTest()
        : container_({overrideWithValue(platformClientsProvider, platform_.clients()),
                      overrideWithValue(credentialManagerProvider,
                                        std::make_shared<CredentialManager>(&platform_.secureStorage, home_.appDir())),
                      overrideWith(conversionProvider, [] { return std::make_unique<ScriptedConversion>(); }),
                      overrideWith(compressionProvider, [] { return std::make_unique<ScriptedCompression>(); }),
                      overrideWith(cloudNotifierProvider, [] { return std::make_unique<ScriptedCloud>(); })}) {
        test::runTask(cloud().loaded());
        test::runTask(container_.notifier(appSettingsProvider).whenLoaded());
        test::runTask(container_.notifier(pipelineHintDismissedProvider).whenLoaded());
        setReducedMotionForTesting(true);
    }
    ~PipelinePageTest() override { setReducedMotionForTesting(std::nullopt); }
    ScriptedConversion& conversion() { return static_cast<ScriptedConversion&>(container_.notifier(conversionProvider)); }
    ScriptedCompression& compression() {
        return static_cast<ScriptedCompression&>(container_.notifier(compressionProvider));
    }
    ScriptedCloud& cloud() { return static_cast<ScriptedCloud&>(container_.notifier(cloudNotifierProvider)); }
    // One configured provider whose profile has been verified.
    void configure(std::vector<P> providers) {
        std::map<P, std::vector<CloudProfile>> profiles;
        for (P p : providers) profiles[p] = {profile(storageKey(p), true)};
        cloud().show({.configuredProviders = std::set<P>(providers.begin(), providers.end()), .profilesByProvider = profiles});
    }
    PipelinePage* page() {
        if (!page_) {
            page_ = std::make_unique<PipelinePage>(container_);
            page_->resize(900, 1400);
            page_->show();
        }
        return page_.get();
    }

    test::AppDataHome home_;
    FakePlatform platform_;
    ProviderContainer container_;
    std::unique_ptr<PipelinePage> page_;
};

}  // namespace

TEST(PipelineRunBarRules, RunLabel) {
    const struct {
        bool conv, comp, upload, pipe, cloud;
        const char* label;
    } cases[] = {
        {false, false, false, true, false, ""},
        {false, false, false, true, true, "Upload"},
        {false, false, true, true, false, "Upload"},  // an upload source alone
        {false, false, true, false, true, "Upload"},
        {true, false, false, true, true, "Convert  →  Compress  →  Upload"},
        {true, false, false, false, false, "Convert"},
        {true, false, true, false, true, "Convert  →  Upload"},
        {false, true, false, false, false, "Compress"},  // a compression input, whatever the flag
        {false, true, true, true, true, "Compress  →  Upload"},
        {true, true, false, false, false, "Convert  →  Compress"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pipelineRunLabel(c.conv, c.comp, c.upload, c.pipe, c.cloud), QString(c.label))
            << c.conv << c.comp << c.upload << c.pipe << c.cloud;
}

TEST(PipelineRunBarRules, TextColourFollowsTheAccentsLuminance) {
    const QColor dark(0x1A, 0x1A, 0x1F), white(Qt::white);
    const struct {
        QColor accent;
        QColor expected;
    } cases[] = {
        {QColor("#FFFFFF"), dark}, {QColor("#F5B942"), dark}, {QColor("#7C83FF"), white},
        {QColor("#000000"), white}, {QColor("#4F46E5"), white},
        // #949494 has a relative luminance of 0.296, #969696 of 0.305.
        {QColor("#949494"), white}, {QColor("#969696"), dark},
    };
    for (const auto& c : cases) EXPECT_EQ(runButtonForeground(c.accent), c.expected) << c.accent.name().toStdString();
}

TEST(PipelineRunBarRules, FaceWhileBusyFinishedAndFailed) {
    const AppSettings none{}, s3{true, P::s3};
    RunBarInputs in{.hasConversion = true};
    RunBarFace f = runBarFace(in, OrchState::at(OrchStep::converting), none, true, false);
    EXPECT_TRUE(f.busy);
    EXPECT_EQ(f.runText, "Converting…");
    in = {.hasCompression = true, .compressionRunning = true};
    f = runBarFace(in, {}, none, true, false);  // started from its own card
    EXPECT_EQ(f.runText, "Running…");
    EXPECT_FALSE(f.finished);
    in = {.hasUpload = true, .uploading = true};
    EXPECT_EQ(runBarFace(in, OrchState::at(OrchStep::uploading), none, true, false).runText, "Uploading…");

    // Nothing chosen: "Run Pipeline", or "Upload" with a configured default provider.
    EXPECT_EQ(runBarFace({}, {}, none, true, false).runText, "Run Pipeline");
    EXPECT_EQ(runBarFace({.configuredProviders = {P::s3}}, {}, s3, true, false).runText, "Upload");
    EXPECT_EQ(runBarFace({.configuredProviders = {P::gcs}}, {}, s3, true, false).runText, "Run Pipeline");

    // Any step done and nothing running: finished; an error shows its text or the fixed one.
    f = runBarFace({.hasCompression = true}, OrchState::failed("Upload failed: HTTP 403"), none, true, true);
    EXPECT_TRUE(f.finished);
    EXPECT_EQ(f.error, "Upload failed: HTTP 403");
    EXPECT_EQ(runBarFace({}, OrchState{OrchStep::error, std::nullopt}, none, true, false).error, "Pipeline failed.");

    // Another operation holds the marker: a conversion or compression waits, saying why; an upload
    // alone takes no marker; the pipeline's own running step is busy, not blocked.
    const ActiveOperation batch{AppOp::batch, "Batch pipeline"};
    const struct {
        RunBarInputs in;
        OrchState orch;
        std::optional<QString> blocked;
        bool enabled;
    } marked[] = {
        {{.hasConversion = true}, {}, "Batch pipeline is running — please wait", false},
        {{.hasCompression = true, .hasUpload = true}, {}, "Batch pipeline is running — please wait", false},
        {{.hasUpload = true}, {}, std::nullopt, true},
        {{.hasConversion = true, .conversionRunning = true}, OrchState::at(OrchStep::converting), std::nullopt, false},
        {{}, {}, std::nullopt, false},
    };
    for (const auto& m : marked) {
        f = runBarFace(m.in, m.orch, none, true, false, batch);
        EXPECT_EQ(f.blocked, m.blocked) << f.runText.toStdString();
        EXPECT_EQ(f.runEnabled, m.enabled) << f.runText.toStdString();
    }
    EXPECT_TRUE(runBarFace({.hasConversion = true}, {}, none, true, false).runEnabled);
}

TEST(PipelineStepRules, SlotStates) {
    using C = ConversionRunState;
    using Z = PipelineRunState;
    using U = CloudUploadState;
    EXPECT_EQ(conversionSlotState(C::idle, false), Slot::empty);
    EXPECT_EQ(conversionSlotState(C::idle, true), Slot::configured);
    EXPECT_EQ(conversionSlotState(C::previewing, true), Slot::running);
    EXPECT_EQ(conversionSlotState(C::running, true), Slot::running);
    EXPECT_EQ(conversionSlotState(C::done, false), Slot::done);
    EXPECT_EQ(conversionSlotState(C::error, true), Slot::error);
    EXPECT_EQ(compressionSlotState(Z::idle, false), Slot::empty);
    EXPECT_EQ(compressionSlotState(Z::idle, true), Slot::configured);
    EXPECT_EQ(compressionSlotState(Z::verifying, true), Slot::running);
    EXPECT_EQ(compressionSlotState(Z::done, true), Slot::done);
    EXPECT_EQ(compressionSlotState(Z::error, false), Slot::error);
    EXPECT_EQ(uploadSlotState(U::idle, false), Slot::empty);
    EXPECT_EQ(uploadSlotState(U::idle, true), Slot::configured);
    EXPECT_EQ(uploadSlotState(U::testing, false), Slot::running);
    EXPECT_EQ(uploadSlotState(U::uploading, true), Slot::running);
    EXPECT_EQ(uploadSlotState(U::done, true), Slot::done);
    EXPECT_EQ(uploadSlotState(U::error, true), Slot::error);
}

// The page's decisions, one row per situation.
TEST(PipelinePageRules, DecisionTable) {
    using C = ConversionRunState;
    using Z = PipelineRunState;
    using U = CloudUploadState;
    const ConversionState convDone = ConversionState{}.copyWith({.sourcePath = "/d/a.csv", .status = C::done, .result = converted(10, 5)});
    const CompressionState compDone = CompressionState{}.copyWith({.filePath = "/out/rain.parquet", .status = Z::done, .result = compressed(5, 1)});
    const CloudState noCloud, withCloud = CloudState{}.copyWith({.configuredProviders = std::set<P>{P::s3}});
    const struct {
        const char* name;
        ConversionState conv;
        CompressionState comp;
        CloudState cloud;
        bool empty, pipeCompress, cloudFromComp, cloudFromConv, lit1, lit2, summary;
    } rows[] = {
        {"fresh", {}, {}, noCloud, true, false, false, false, false, false, false},
        {"a profile list alone keeps it empty", {}, {}, withCloud, true, false, false, false, false, false, false},
        {"a source chosen", ConversionState{}.copyWith({.sourcePath = "/d/a.csv"}), {}, noCloud, false, false, false, false, false, false, false},
        {"converted, nothing to compress", convDone, {}, noCloud, false, true, false, false, false, false, true},
        {"converted with cloud: compression first", convDone, {}, withCloud, false, true, false, false, false, false, true},
        {"converted, compression chosen, cloud", convDone, CompressionState{}.copyWith({.filePath = "/x"}), withCloud,
         false, false, false, true, true, false, true},
        {"converted, compressing", convDone, CompressionState{}.copyWith({.status = Z::running}), withCloud,
         false, false, false, true, false, false, true},
        {"both done, no cloud", convDone, compDone, noCloud, false, false, false, false, true, false, true},
        {"both done with cloud", convDone, compDone, withCloud, false, false, true, true, true, false, true},
        {"both done and piped", convDone, compDone, withCloud.copyWith({.sourcePath = "/out/rain.parquet.zl"}), false, false,
         false, false, true, true, true},
        {"uploading", {}, compDone, withCloud.copyWith({.sourcePath = "/z", .status = U::uploading}), false, false, false,
         false, false, true, true},
        {"failed conversion", ConversionState{}.copyWith({.sourcePath = "/d/a.csv", .status = C::error}), {}, withCloud,
         false, false, false, false, false, false, false},
        {"upload done alone", {}, {}, withCloud.copyWith({.status = U::done}), false, false, false, false, false, false, true},
    };
    for (const auto& r : rows) {
        const PipelinePageView v = pipelinePageView(r.conv, r.comp, r.cloud);
        EXPECT_EQ(v.pageEmpty, r.empty) << r.name;
        EXPECT_EQ(v.offerPipeToCompression, r.pipeCompress) << r.name;
        EXPECT_EQ(v.offerPipeToCloudFromCompression, r.cloudFromComp) << r.name;
        EXPECT_EQ(v.offerPipeToCloudFromConversion, r.cloudFromConv) << r.name;
        EXPECT_EQ(v.firstConnectorLit, r.lit1) << r.name;
        EXPECT_EQ(v.secondConnectorLit, r.lit2) << r.name;
        EXPECT_EQ(v.showSummary, r.summary) << r.name;
    }
}

TEST(PipelinePageRules, SummaryOfAChainedRun) {
    using C = ConversionRunState;
    using Z = PipelineRunState;
    const ConversionState conv = ConversionState{}.copyWith({.sourcePath = "/d/a.csv", .status = C::done, .result = converted(4000, 1500)});
    const CompressionState comp = CompressionState{}.copyWith({.filePath = "/out/rain.parquet", .status = Z::done, .result = compressed(1500, 500)});
    // Only converted, or while the chain runs: nothing.
    EXPECT_FALSE(pipelineSummaryContent(false, conv, {}, {}));
    EXPECT_FALSE(pipelineSummaryContent(true, conv, comp, {}));

    auto two = pipelineSummaryContent(false, conv, comp, {});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->flow, "CSV → PARQUET → .zl");
    EXPECT_DOUBLE_EQ(two->ratio, 8.0);  // the conversion's input over the compression's output
    ASSERT_EQ(two->stages.size(), 2u);
    EXPECT_EQ(two->stages[0].label, "CONVERT");
    EXPECT_EQ(two->stages[0].headline, "CSV → PARQUET");
    EXPECT_EQ(two->stages[0].detail, "3.9 KB → 1.5 KB");
    EXPECT_EQ(two->stages[1].label, "COMPRESS");
    EXPECT_EQ(two->stages[1].headline, "3.0×");
    EXPECT_EQ(two->stages[1].detail, "1.5 KB → 500 B");
    EXPECT_EQ(two->totalMs, 12345 + 2500);  // each stage truncated to milliseconds first

    UploadResult up;
    up.remotePath = "backups/rain.parquet.zl";
    up.bytes = 500;
    up.duration = std::chrono::microseconds(999);
    const CloudState cloud = CloudState{}.copyWith({.status = CloudUploadState::done, .result = up});
    auto three = pipelineSummaryContent(false, conv, comp, cloud);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->flow, "CSV → PARQUET → .zl → ☁");
    ASSERT_EQ(three->stages.size(), 3u);
    EXPECT_EQ(three->stages[2].headline, "Uploaded");
    EXPECT_EQ(three->stages[2].detail, "backups/rain.parquet.zl");
    EXPECT_EQ(three->stages[2].copyText, "backups/rain.parquet.zl");
    EXPECT_EQ(three->totalMs, 12345 + 2500 + 0);
    // Done without a result: a dash and no copy text.
    auto bare = pipelineSummaryContent(false, conv, comp, CloudState{}.copyWith({.status = CloudUploadState::done}));
    EXPECT_EQ(bare->stages[2].headline, "—");
    EXPECT_FALSE(bare->stages[2].copyText);

    // A 0-byte source gives an overall ratio of 0.
    const ConversionState empty = ConversionState{}.copyWith({.sourcePath = "/d/e.csv", .status = C::done, .result = converted(0, 0)});
    EXPECT_EQ(pipelineSummaryContent(false, empty, comp, {})->ratio, 0.0);
}

TEST(PipelineCloudRules, VerifiedProvidersAndTheChangeCycle) {
    CloudState s;
    s.profilesByProvider = {{P::gdrive, {profile("d", true)}},
                            {P::s3, {profile("a", false), profile("b", true)}},
                            {P::gcs, {profile("g", false)}},
                            {P::sftp, {profile("f", true)}}};
    const std::vector<P> verified = verifiedProviders(s);
    EXPECT_EQ(verified, (std::vector<P>{P::s3, P::sftp, P::gdrive}));
    EXPECT_EQ(nextVerifiedProvider(verified, P::s3), P::sftp);
    EXPECT_EQ(nextVerifiedProvider(verified, P::gdrive), P::s3);
    EXPECT_EQ(nextVerifiedProvider(verified, P::gcs), P::s3);  // not in the list: the first
    EXPECT_EQ(nextVerifiedProvider({}, P::s3), std::nullopt);
}

// The cards follow the steps: titles, circles, badges; a collapsed card keeps its header.
TEST_F(PipelinePageTest, CardsShowTheStepsRunStates) {
    PipelinePage* p = page();
    EXPECT_EQ(p->convertCard()->face().title, "Convert");
    EXPECT_EQ(p->convertCard()->face().slotState, Slot::empty);
    EXPECT_EQ(p->convertCard()->face().badge, std::nullopt);
    EXPECT_EQ(p->compressCard()->face().title, "Compress / Decompress");
    EXPECT_EQ(p->cloudCard()->face().title, "Cloud Upload");
    EXPECT_TRUE(p->introSlot()->showsCard());

    conversion().show({.sourcePath = "/d/a.csv", .op = ConversionOp::csvToParquet, .status = ConversionRunState::previewing});
    EXPECT_EQ(p->convertCard()->face().slotState, Slot::running);
    EXPECT_EQ(p->convertCard()->face().badge, "CSV → Parquet");
    EXPECT_FALSE(p->introSlot()->showsCard());

    compression().show({.filePath = "/d/b.json", .status = PipelineRunState::verifying, .progress = 0.97});
    EXPECT_EQ(p->compressCard()->face().slotState, Slot::running);
    EXPECT_EQ(p->compressCard()->face().badge, "compress");
    compression().show({.filePath = "/d/b.zl", .op = CompressionOp::decompress, .status = PipelineRunState::done,
                        .result = compressed(10, 40, "/out/b")});
    EXPECT_EQ(p->compressCard()->face().title, "Decompressed");
    EXPECT_EQ(p->compressCard()->face().slotState, Slot::done);
    EXPECT_EQ(p->compressCard()->face().badge, "decompress");

    configure({P::s3});
    cloud().selectProvider(P::s3);
    EXPECT_EQ(p->cloudCard()->face().badge, "AWS S3");
    cloud().show({.status = CloudUploadState::error, .errorMessage = "S3 upload failed: HTTP 403"});
    EXPECT_EQ(p->cloudCard()->face().slotState, Slot::error);

    // Collapsing keeps the step running and its header; opening shows the progress of now.
    compression().show({.filePath = "/d/b.json", .status = PipelineRunState::running, .progress = 0.2});
    p->compressCard()->header()->tap();
    EXPECT_FALSE(p->compressCard()->body()->isVisibleTo(p));
    EXPECT_TRUE(p->compressCard()->header()->isVisibleTo(p));
    EXPECT_EQ(p->compressCard()->face().slotState, Slot::running);
    compression().show({.filePath = "/d/b.json", .status = PipelineRunState::running, .progress = 0.6});
    p->compressCard()->header()->tap();
    ASSERT_TRUE(p->compressCard()->body()->isVisibleTo(p));
    EXPECT_TRUE(texts(p->compressCard()->body()).contains("60% — compressing…"));
}

TEST_F(PipelinePageTest, ConnectorsOfferThePipesAndPipeToCompressionChoosesTheConvertedFile) {
    QTemporaryDir dir;
    const QString output = dir.filePath("rain.parquet");
    test::writeAll(output, "PAR1 not really");
    PipelinePage* p = page();
    EXPECT_EQ(p->firstConnector()->height(), 16);
    EXPECT_FALSE(p->firstConnector()->link()->isVisibleTo(p));

    conversion().show({.sourcePath = "/d/a.csv", .status = ConversionRunState::done, .result = converted(10, 5, output)});
    // No configured provider: no cloud link even with a result.
    EXPECT_FALSE(p->secondConnector()->link()->isVisibleTo(p));
    ASSERT_TRUE(p->firstConnector()->link()->isVisibleTo(p));
    EXPECT_EQ(p->firstConnector()->link()->accessibleName(), "Pipe to Compression");
    EXPECT_EQ(p->firstConnector()->height(), 44);
    p->firstConnector()->link()->tap();
    ASSERT_TRUE(test::waitUntil([&] { return container_.read(compressionProvider).filePath == output; }));
    EXPECT_FALSE(p->firstConnector()->link()->isVisibleTo(p));
    EXPECT_TRUE(p->firstConnector()->lit());

    // Both done with a configured provider: the compressed file goes to the cloud card.
    configure({P::s3});
    compression().show({.filePath = output, .status = PipelineRunState::done, .result = compressed(5, 1, output + ".zl")});
    ASSERT_TRUE(p->secondConnector()->link()->isVisibleTo(p));
    EXPECT_EQ(p->secondConnector()->link()->accessibleName(), "Pipe to Cloud");
    test::writeAll(output + ".zl", "zl");
    p->secondConnector()->link()->tap();
    EXPECT_EQ(container_.read(cloudNotifierProvider).sourcePath, output + ".zl");
    EXPECT_TRUE(p->secondConnector()->lit());
    EXPECT_FALSE(p->secondConnector()->link()->isVisibleTo(p));

    // The summary: two stages while not uploaded.
    ASSERT_TRUE(p->summarySlot()->content());
    EXPECT_EQ(p->summarySlot()->content()->stages.size(), 2u);
}

// A converted and compressed file ends in the result card: its tiles, the uploaded key to copy,
// and a tap that puts it away until the next run's summary.
TEST_F(PipelinePageTest, AChainedRunEndsInTheSummaryCard) {
    PipelinePage* p = page();
    EXPECT_FALSE(p->summarySlot()->card());
    conversion().show({.sourcePath = "/d/rain.csv", .status = ConversionRunState::done, .result = converted(4000, 1500)});
    EXPECT_FALSE(p->summarySlot()->card());  // converted only: the step card shows its own result
    compression().show({.filePath = "/out/rain.parquet", .status = PipelineRunState::done, .result = compressed(1500, 500)});
    PipelineSummaryCard* card = p->summarySlot()->card();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisibleTo(p));
    EXPECT_EQ(card->accessibleName(), "CSV → PARQUET → .zl");
    EXPECT_EQ(card->headerTexts().mid(0, 3), (QStringList{"CSV → PARQUET → .zl", "8.0", "× smaller"}));
    ASSERT_EQ(card->tiles().size(), 2);
    EXPECT_EQ(card->tiles()[0]->summary().label, "CONVERT");
    EXPECT_EQ(card->tiles()[1]->summary().headline, "3.0×");
    EXPECT_FALSE(card->tiles()[1]->copyButton());

    UploadResult up;
    up.remotePath = "backups/rain.parquet.zl";
    up.duration = std::chrono::microseconds(1500);
    cloud().show({.status = CloudUploadState::done, .result = up});
    card = p->summarySlot()->card();
    ASSERT_TRUE(card);
    ASSERT_EQ(card->tiles().size(), 3);
    EXPECT_EQ(card->headerTexts()[0], "CSV → PARQUET → .zl → ☁");
    ASSERT_TRUE(card->tiles()[2]->copyButton());
    card->tiles()[2]->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "backups/rain.parquet.zl");

    // A theme change redraws the same card; a tap puts it away, a new run brings one back.
    const AppTheme before = currentTheme();
    ThemeHub::instance().apply(buildAppTheme(!before.dark, QStringLiteral("ocean")));
    EXPECT_EQ(p->summarySlot()->card(), card);
    ThemeHub::instance().apply(before);
    card->tap();
    ASSERT_TRUE(test::waitUntil([&] { return !p->summarySlot()->card(); }));
    compression().show({.filePath = "/out/rain.parquet", .status = PipelineRunState::done, .result = compressed(1500, 300)});
    ASSERT_TRUE(p->summarySlot()->card());
    EXPECT_EQ(p->summarySlot()->card()->headerTexts()[1], "13.3");
}

TEST_F(PipelinePageTest, RunBarFacesAndStartFresh) {
    PipelinePage* p = page();
    PipelineRunBar* bar = p->runBar();
    EXPECT_EQ(bar->runButton()->text(), "Run Pipeline");
    EXPECT_FALSE(bar->runButton()->isEnabled());
    EXPECT_FALSE(bar->compressChip()->isVisibleTo(bar));  // no stage row with nothing to run

    // A source the selection refused is shown on its card but is not offered to run; an accepted one is.
    conversion().show({.sourcePath = "/d/empty.xlsx", .sourceFormat = "xlsx", .status = ConversionRunState::error,
                       .error = "Could not read file as xlsx: Excel file contains no readable sheets"});
    EXPECT_EQ(bar->runButton()->text(), "Run Pipeline");
    EXPECT_FALSE(bar->runButton()->isEnabled());
    conversion().show({.sourcePath = "/d/a.csv", .sourceFormat = "csv", .sourceAccepted = true});
    EXPECT_EQ(bar->runButton()->text(), "Convert  →  Compress");
    EXPECT_TRUE(bar->runButton()->isEnabled());
    conversion().show({});

    // A compression input: the COMPRESS chip carries the dot and ignores taps.
    compression().show({.filePath = "/d/b.json"});
    ASSERT_TRUE(bar->compressChip()->isVisibleTo(bar));
    EXPECT_TRUE(bar->compressChip()->fixedDot());
    EXPECT_TRUE(bar->compressChip()->active());
    bar->compressChip()->tap();
    EXPECT_TRUE(container_.read(pipeToCompressionProvider));
    EXPECT_EQ(bar->runButton()->text(), "Compress");
    EXPECT_TRUE(bar->runButton()->isEnabled());

    // An upload source alone: "Upload"; the chip follows the flag and toggles it.
    compression().show({});
    configure({P::s3});
    cloud().selectProvider(P::s3);
    cloud().show({.sourcePath = "/d/c.bin"});
    EXPECT_EQ(bar->runButton()->text(), "Upload");
    EXPECT_FALSE(bar->compressChip()->fixedDot());
    EXPECT_TRUE(bar->compressChip()->active());
    bar->compressChip()->tap();
    EXPECT_FALSE(container_.read(pipeToCompressionProvider));
    EXPECT_FALSE(bar->compressChip()->active());

    // Busy from a step's own run: "Running…", disabled.
    cloud().show({.status = CloudUploadState::uploading});
    EXPECT_EQ(bar->runButton()->text(), "Running…");
    EXPECT_FALSE(bar->runButton()->isEnabled());
    EXPECT_TRUE(bar->runButton()->busy());

    // Done: only "Start Fresh", which empties every step and keeps the configured providers.
    cloud().show({.status = CloudUploadState::done});
    conversion().show({.sourcePath = "/d/a.csv", .status = ConversionRunState::done, .result = converted(1, 1)});
    EXPECT_FALSE(bar->runButton()->isVisibleTo(bar));
    QAbstractButton* fresh = button(bar, "Start Fresh");
    ASSERT_TRUE(fresh);
    fresh->click();
    EXPECT_FALSE(container_.read(conversionProvider).sourcePath);
    EXPECT_FALSE(container_.read(cloudNotifierProvider).sourcePath);
    EXPECT_FALSE(container_.read(cloudNotifierProvider).selectedProvider);
    EXPECT_EQ(container_.read(cloudNotifierProvider).configuredProviders, std::set<P>{P::s3});
    EXPECT_EQ(container_.read(pipelineProvider), OrchState::at(OrchStep::idle));
    EXPECT_FALSE(p->summarySlot()->content());
    EXPECT_TRUE(bar->runButton()->isVisibleTo(bar));
    EXPECT_EQ(bar->runButton()->text(), "Run Pipeline");
}

// The bar follows the marker: while another operation runs, Run is disabled and says why.
TEST_F(PipelinePageTest, RunWaitsWhileAnotherOperationRuns) {
    PipelineRunBar* bar = page()->runBar();
    conversion().show({.sourcePath = "/d/a.csv", .sourceFormat = "csv", .sourceAccepted = true});
    ASSERT_TRUE(bar->runButton()->isEnabled());
    EXPECT_FALSE(bar->blockedLine()->isVisibleTo(bar));
    const int narrowest = bar->minimumSizeHint().width();
    auto& marker = container_.notifier(activeOperationProvider);
    const OperationToken token = marker.begin(AppOp::decompress, "Decompression queue");
    EXPECT_FALSE(bar->runButton()->isEnabled());
    EXPECT_TRUE(bar->blockedLine()->isVisibleTo(bar));
    EXPECT_EQ(bar->blockedLine()->text(), "Decompression queue is running — please wait");
    EXPECT_EQ(bar->runButton()->toolTip(), "Decompression queue is running — please wait");
    // In a narrow window the line wraps instead of squeezing the stages and the button.
    const int oneLine = bar->blockedLine()->fontMetrics().horizontalAdvance(bar->blockedLine()->text());
    EXPECT_LT(bar->minimumSizeHint().width() - narrowest, oneLine / 2);
    marker.clear(token);
    EXPECT_TRUE(bar->runButton()->isEnabled());
    EXPECT_FALSE(bar->blockedLine()->isVisibleTo(bar));
    EXPECT_TRUE(bar->runButton()->toolTip().isEmpty());
}

// The stage chips are check boxes whatever the step: one that cannot be tapped now is reported
// unavailable, offers no press and is no Tab stop. A card's header is one expandable button.
TEST_F(PipelinePageTest, ChipsAndHeadersKeepTheirRoleInEveryState) {
    PipelinePage* p = page();
    PipelineRunBar* bar = p->runBar();
    auto chip = [&](const QString& name) -> QAccessibleInterface* {
        for (StageChip* c : bar->findChildren<StageChip*>())
            if (c->accessibleName() == name) return QAccessible::queryAccessibleInterface(c);
        return nullptr;
    };
    auto pressable = [](QAccessibleInterface* a) {
        return a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction());
    };
    conversion().show({.sourcePath = "/d/a.csv"});
    compression().show({.filePath = "/d/b.json"});
    QAccessibleInterface* convert = chip("CONVERT");
    QAccessibleInterface* compress = chip("COMPRESS");
    ASSERT_TRUE(convert && compress);
    for (QAccessibleInterface* c : {convert, compress}) {
        EXPECT_EQ(c->role(), QAccessible::CheckBox);
        EXPECT_TRUE(c->state().checked);
        EXPECT_TRUE(c->state().disabled);
        EXPECT_FALSE(pressable(c));
        EXPECT_EQ(c->childCount(), 0);
        EXPECT_EQ(static_cast<QWidget*>(c->object())->focusPolicy(), Qt::NoFocus);
    }
    compression().show({});  // now the chip switches compression after the conversion
    EXPECT_EQ(compress->role(), QAccessible::CheckBox);
    EXPECT_FALSE(compress->state().disabled);
    EXPECT_TRUE(pressable(compress));
    EXPECT_EQ(bar->compressChip()->focusPolicy(), Qt::TabFocus);
    compress->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(compress->state().checked);

    QAccessibleInterface* header = QAccessible::queryAccessibleInterface(p->convertCard()->header());
    EXPECT_EQ(header->role(), QAccessible::Button);
    EXPECT_EQ(header->text(QAccessible::Name), "Convert");
    ASSERT_TRUE(p->convertCard()->face().badge);
    EXPECT_EQ(header->text(QAccessible::Description), *p->convertCard()->face().badge);
    EXPECT_EQ(header->childCount(), 0);  // the title is not read again
    EXPECT_TRUE(header->state().expandable);
    EXPECT_TRUE(header->state().expanded);
    header->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(header->state().expanded);
    EXPECT_FALSE(p->convertCard()->body()->isVisibleTo(p));
}

// The keyboard focus stays with the run bar through a run: beside the run button while it is
// turned off, on "Start Fresh" when the run is done, never back at the top of the window.
TEST_F(PipelinePageTest, FocusStaysWithTheRunBarThroughARun) {
    PipelinePage* p = page();
    PipelineRunBar* bar = p->runBar();
    QApplication::setActiveWindow(p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(p));
    conversion().show({.sourcePath = "/d/a.csv", .sourceFormat = "csv", .sourceAccepted = true});
    ASSERT_TRUE(bar->runButton()->isEnabled());
    bar->runButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(bar->runButton()->hasFocus());
    auto focusedIn = [&](QWidget* w) { return QApplication::focusWidget() && (QApplication::focusWidget() == w || w->isAncestorOf(QApplication::focusWidget())); };
    QWidget* picker = bar->findChild<CloudProviderPicker*>();
    ASSERT_TRUE(picker);

    // Another operation holds the input: Run waits, the focus goes beside it and comes back after.
    auto& marker = container_.notifier(activeOperationProvider);
    const OperationToken token = marker.begin(AppOp::decompress, "Decompression queue");
    ASSERT_FALSE(bar->runButton()->isEnabled());
    EXPECT_TRUE(focusedIn(picker));
    marker.clear(token);
    bar->runButton()->setFocus(Qt::TabFocusReason);

    conversion().show({.sourcePath = "/d/a.csv", .sourceFormat = "csv", .sourceAccepted = true, .status = ConversionRunState::running});
    ASSERT_FALSE(bar->runButton()->isEnabled());
    EXPECT_TRUE(focusedIn(picker)) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");

    conversion().show({.sourcePath = "/d/a.csv", .sourceFormat = "csv", .sourceAccepted = true, .status = ConversionRunState::done, .result = converted(10, 5)});
    compression().show({.filePath = "/out/rain.parquet", .status = PipelineRunState::done, .result = compressed(5, 1)});
    QAbstractButton* fresh = button(bar, "Start Fresh");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(QApplication::focusWidget(), fresh);

    // In the chain as the shell orders it for Tab: the bar is read last, after the page.
    orderTabChain(p);
    fresh->click();
    orderTabChain(p);
    QWidget* before = nullptr;
    for (QWidget* w = p->nextInFocusChain(); w != p; w = w->nextInFocusChain())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !bar->isAncestorOf(w)) before = w;
    ASSERT_TRUE(before);
    EXPECT_EQ(QApplication::focusWidget(), before) << "nothing in the bar to use: the control before it";
}

TEST_F(PipelinePageTest, TheDefaultProviderJoinsTheLabelAndNoUploadRemovesIt) {
    configure({P::s3});
    PipelinePage* p = page();
    test::runTask(container_.notifier(appSettingsProvider).setDefaultCloud(P::s3));
    conversion().show({.sourcePath = "/d/a.csv", .sourceAccepted = true});
    EXPECT_EQ(p->runBar()->runButton()->text(), "Convert  →  Compress  →  Upload");
    EXPECT_EQ(container_.read(appSettingsProvider).defaultCloud, P::s3);
    test::runTask(container_.notifier(appSettingsProvider).setDefaultCloud(std::nullopt));
    EXPECT_EQ(p->runBar()->runButton()->text(), "Convert  →  Compress");
}

// The run bar's destination and the Cloud Upload card's provider are one choice: made on either,
// shown by both, kept when the card starts over, and "No upload" empties the card.
TEST_F(PipelinePageTest, TheRunBarAndTheCloudCardShowOneDestination) {
    configure({P::s3, P::gcs});
    PipelinePage* p = page();
    CloudProviderPicker* picker = p->runBar()->findChild<CloudProviderPicker*>();
    ASSERT_TRUE(picker);
    const auto cardProvider = [&] { return container_.read(cloudNotifierProvider).selectedProvider; };
    const auto settle = [] { QCoreApplication::processEvents(); };
    settle();
    EXPECT_TRUE(texts(p).contains("Select a provider above to get started"));

    picker->open();
    picker->chooseItem(1);  // AWS S3
    settle();
    EXPECT_EQ(container_.read(appSettingsProvider).defaultCloud, P::s3);
    EXPECT_EQ(cardProvider(), P::s3);
    EXPECT_FALSE(texts(p).contains("Select a provider above to get started")) << texts(p).join(" | ").toStdString();
    EXPECT_EQ(container_.read(cloudNotifierProvider).selectedProfileName, "profile s3");

    // "Change" on the card moves the destination, and the picker shows it.
    QAbstractButton* change = button(p, "Change");
    ASSERT_TRUE(change);
    change->click();
    settle();
    EXPECT_EQ(cardProvider(), P::gcs);
    EXPECT_EQ(container_.read(appSettingsProvider).defaultCloud, P::gcs);
    EXPECT_EQ(picker->value(), std::optional<std::optional<P>>(P::gcs));

    // The card starting over ("Upload another", "Start Fresh") keeps the destination.
    container_.notifier(cloudNotifierProvider).resetAll();
    settle();
    EXPECT_EQ(cardProvider(), P::gcs);

    // A selection restored from another time gives way to the destination.
    cloud().show({.selectedProvider = P::s3});
    settle();
    EXPECT_EQ(cardProvider(), P::gcs);

    picker->open();
    picker->chooseItem(0);  // No upload
    settle();
    EXPECT_FALSE(container_.read(appSettingsProvider).defaultCloud);
    EXPECT_FALSE(cardProvider());
    EXPECT_EQ(shownOf<ProviderChip>(p).size(), 2);

    // A chip chosen on the card is the destination too; an upload under way is left alone.
    shownOf<ProviderChip>(p).front()->tap();
    settle();
    EXPECT_EQ(container_.read(appSettingsProvider).defaultCloud, P::s3);
    EXPECT_EQ(cardProvider(), P::s3);
    cloud().show({.status = CloudUploadState::uploading});
    test::runTask(container_.notifier(appSettingsProvider).setDefaultCloud(P::gcs));
    settle();
    EXPECT_EQ(cardProvider(), P::s3);
}

TEST_F(PipelinePageTest, TheIntroCardStaysDismissed) {
    PipelinePage* p = page();
    ASSERT_TRUE(p->introSlot()->showsCard());
    QAbstractButton* close = nullptr;
    for (QAbstractButton* b : shownOf<QAbstractButton>(p->introSlot()))
        if (b->accessibleName() == "Don't show again") close = b;
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(p->introSlot()->showsCard());
    ASSERT_TRUE(test::waitUntil([&] {
        ProviderContainer again;
        auto& hint = again.notifier(pipelineHintDismissedProvider);
        test::runTask(hint.whenLoaded());
        return hint.state();
    }));
}

// Every provider's chip shows its name whole, and a card too narrow for the chips on two lines
// grows to hold every line instead of cutting the last one.
TEST_F(PipelinePageTest, ProviderChipsShowTheirNamesWhole) {
    const std::vector<P> all = {P::s3, P::gcs, P::azure, P::sftp, P::gdrive};
    const QFontMetricsF bold(appFont(textFontFamily(), 13, 700));
    for (P p : all) {
        ProviderChip chip(p, {});
        chip.resize(chip.sizeHint());
        EXPECT_LE(bold.horizontalAdvance(label(p)), chip.labelRect().width()) << label(p).toStdString();
    }
    CloudStepPanel panel(container_);
    panel.resize(300, 600);
    panel.show();
    configure(all);
    QCoreApplication::processEvents();
    const QList<ProviderChip*> chips = shownOf<ProviderChip>(&panel);
    ASSERT_EQ(chips.size(), 5);
    QWidget* wrap = chips.front()->parentWidget();
    for (ProviderChip* chip : chips) {
        EXPECT_GE(chip->width(), chip->sizeHint().width());
        EXPECT_TRUE(wrap->rect().contains(chip->geometry())) << label(chip->provider()).toStdString();
    }
}

TEST_F(PipelinePageTest, CloudPanelFaces) {
    CloudStepPanel panel(container_);
    panel.resize(640, 300);
    panel.show();
    // Profiles that were never verified: the set-up block.
    cloud().show({.configuredProviders = std::set<P>{P::s3}, .profilesByProvider = std::map<P, std::vector<CloudProfile>>{{P::s3, {profile("a", false)}}}});
    EXPECT_TRUE(texts(&panel).contains("No cloud provider configured"));
    EXPECT_TRUE(button(&panel, "Set up Cloud"));

    // One verified provider and nothing selected: its chip.
    configure({P::s3});
    EXPECT_EQ(shownOf<ProviderChip>(&panel).size(), 1);
    EXPECT_TRUE(texts(&panel).contains("Select a provider above to get started"));

    // Another provider chosen whose profiles are not verified: "Set up " and its label.
    chooseCloudDestination(container_, &panel, P::gcs);
    EXPECT_TRUE(button(&panel, "Set up Google Cloud")) << texts(&panel).join(" | ").toStdString();
    EXPECT_FALSE(button(&panel, "Change"));  // one verified provider: no "Change" on the provider line

    // Three verified: "Change" cycles in the fixed order; hidden while uploading.
    configure({P::s3, P::azure, P::sftp});
    cloud().selectProvider(P::s3);
    QAbstractButton* change = button(&panel, "Change");
    ASSERT_TRUE(change);
    change->click();
    EXPECT_EQ(container_.read(cloudNotifierProvider).selectedProvider, P::azure);
    button(&panel, "Change")->click();
    button(&panel, "Change")->click();
    EXPECT_EQ(container_.read(cloudNotifierProvider).selectedProvider, P::s3);
    // Nothing chosen yet: the drop zone with its two lines.
    const QList<FileDropZone*> zones = shownOf<FileDropZone>(&panel);
    ASSERT_EQ(zones.size(), 1);
    EXPECT_EQ(zones[0]->hintLine(), "Tap to choose a file · Supports common data formats");

    // A folder of 12 accepted files: its count, "Remote prefix" and the folder's name with "/".
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("logs");
    for (int i = 0; i < 12; ++i) test::writeAll(dir.filePath(QString("logs/f%1.csv").arg(i)), "a\n");
    test::writeAll(dir.filePath("logs/.hidden"), "x");
    conversion().show({.sourcePath = "/d/a.csv"});
    panel.takeSource(dir.filePath("logs"));
    EXPECT_FALSE(container_.read(conversionProvider).sourcePath);  // the other cards start over
    // Counted on a worker (cloud_state_test): the name at once, the count when it arrives.
    const QStringList first = texts(&panel);
    EXPECT_TRUE(first.contains("logs (counting files…)") || first.contains("logs (12 files)")) << first.join(" | ").toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return texts(&panel).contains("logs (12 files)"); }))
        << texts(&panel).join(" | ").toStdString();
    EXPECT_TRUE(texts(&panel).contains("Remote prefix"));
    EXPECT_EQ(panel.remotePathInput()->text(), "logs/");

    // An edited path goes to the state; a new source replaces the text.
    QTest::keyClicks(panel.remotePathInput(), "x");
    EXPECT_EQ(container_.read(cloudNotifierProvider).remotePath, "logs/x");
    const QString file = dir.filePath("logs/f1.csv");
    container_.notifier(cloudNotifierProvider).resetUpload();
    panel.takeSource(file);
    EXPECT_EQ(panel.remotePathInput()->text(), "f1.csv");
    EXPECT_TRUE(texts(&panel).contains("Remote path / key"));

    // While uploading: no "Change" on the provider line, no body.
    cloud().show({.status = CloudUploadState::uploading});
    EXPECT_FALSE(button(&panel, "Change"));
    cloud().show({.status = CloudUploadState::error, .errorMessage = "S3 upload failed: HTTP 500"});
    ASSERT_TRUE(button(&panel, "Try again"));
    button(&panel, "Try again")->click();
    EXPECT_EQ(container_.read(cloudNotifierProvider).status, CloudUploadState::idle);
    EXPECT_EQ(container_.read(cloudNotifierProvider).sourcePath, file);
    cloud().show({.status = CloudUploadState::done});
    button(&panel, "Upload another")->click();
    EXPECT_FALSE(container_.read(cloudNotifierProvider).sourcePath);
    // The card starts over on the destination it had: ready for the next file.
    ASSERT_TRUE(test::waitUntil([&] { return container_.read(cloudNotifierProvider).selectedProvider == P::s3; }));
    EXPECT_EQ(shownOf<FileDropZone>(&panel).size(), 1);
    EXPECT_TRUE(shownOf<ProviderChip>(&panel).empty());
}
