// The single-file chain with the real conversion engine and bridge: which steps run, what each
// step is given, and how a failure stops the chain. Uploads to a peer are in upload_runs_test.cpp.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "../compression/compression_run_fixture.h"
#include "automation/pipeline_notifier.h"
#include "cloud/accounts/cloud_notifier.h"
#include "conversion/conversion_notifier.h"
#include "core/platform/fake_platform.h"
#include "model/active_operation.h"

namespace fenwa {
namespace {

using test::csvRows;
using test::runTask;
using test::writeAll;

class PipelineTest : public test::CompressionRunTest {
protected:
    void SetUp() override {
        test::CompressionRunTest::SetUp();
        runTask(c().notifier(cloudNotifierProvider).loaded());
        runTask(c().notifier(appSettingsProvider).whenLoaded());
        sub_ = c().listen(pipelineProvider, [this](const OrchState&, const OrchState& next) { steps_.push_back(next.step); });
    }
    PipelineNotifier& pipeline() { return c().notifier(pipelineProvider); }
    const OrchState& orch() { return c().read(pipelineProvider); }
    ConversionNotifier& conversion() { return c().notifier(conversionProvider); }
    const CloudState& cloud() { return c().read(cloudNotifierProvider); }
    QString csv(const QString& name, int rows = 3000) {
        writeAll(in(name), csvRows(rows));
        return in(name);
    }
    void convertSource(const QString& path, ConversionOp op) {
        runTask(conversion().selectConversionSource(path));
        conversion().setOp(op);
    }
    void runChain() { runTask(pipeline().runPipeline(), 60000); }

    FakePlatform platform_;
    std::vector<Override> moreOverrides() override { return {overrideWithValue(platformClientsProvider, platform_.clients())}; }
    std::vector<OrchStep> steps_;
    Subscription sub_;
};

using S = OrchStep;

TEST_F(PipelineTest, NothingChosenLeavesEverythingIdle) {
    runChain();
    EXPECT_EQ(orch(), OrchState::at(S::idle));
    EXPECT_EQ(steps_, std::vector<S>{S::idle});
    EXPECT_EQ(c().read(compressionProvider).status, PipelineRunState::idle);
    EXPECT_EQ(c().read(conversionProvider).status, ConversionRunState::idle);
}

// Conversion piped into compression: the compression step is given the converted file.
TEST_F(PipelineTest, ConversionPipedIntoCompression) {
    convertSource(csv("t.csv"), ConversionOp::csvToJson);
    runChain();
    ASSERT_EQ(orch(), OrchState::at(S::done)) << orch().error.value_or("").toStdString();
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::converting, S::compressing, S::done}));
    const QString converted = c().read(conversionProvider).result->outputPath;
    EXPECT_EQ(converted, out("t.json"));
    const CompressionState& compression = state();
    EXPECT_EQ(compression.filePath, converted);
    ASSERT_TRUE(compression.result);
    EXPECT_EQ(compression.result->outputPath, out("t.json.zl"));
    EXPECT_TRUE(QFileInfo(out("t.json.zl")).size() > 0);
    EXPECT_FALSE(c().notifier(activeOperationProvider).isSet());
}

// A compression input alone is compressed as it is; the pipe flag off converts only.
TEST_F(PipelineTest, CompressionInputAloneAndPipeFlagOff) {
    const QString input = csv("alone.csv");
    select(input);
    runChain();
    ASSERT_EQ(orch(), OrchState::at(S::done)) << orch().error.value_or("").toStdString();
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::compressing, S::done}));
    EXPECT_EQ(state().filePath, input);
    EXPECT_EQ(state().result->outputPath, out("alone.csv.zl"));

    run().reset();
    c().notifier(pipeToCompressionProvider).toggle();
    ASSERT_FALSE(c().read(pipeToCompressionProvider));
    steps_.clear();
    convertSource(csv("flag.csv"), ConversionOp::csvToJson);
    runChain();
    ASSERT_EQ(orch(), OrchState::at(S::done)) << orch().error.value_or("").toStdString();
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::converting, S::done}));
    EXPECT_TRUE(QFileInfo::exists(out("flag.json")));
    EXPECT_FALSE(state().filePath.has_value());
    EXPECT_FALSE(QFileInfo::exists(out("flag.json.zl")));
}

// A failing step ends the chain with its own text; the later step's state is left alone.
TEST_F(PipelineTest, AFailedStepStopsTheChainWithItsText) {
    // A source the selection refused is not run at all.
    writeAll(in("latin.csv"), "name,city\nJos\xe9,Z\xfcrich\n");
    convertSource(in("latin.csv"), ConversionOp::csvToJson);
    ASSERT_EQ(c().read(conversionProvider).status, ConversionRunState::error);
    const ConversionState refused = c().read(conversionProvider);
    runChain();
    EXPECT_EQ(orch(), OrchState::at(S::idle));
    EXPECT_EQ(c().read(conversionProvider), refused);

    // One that was taken and then rewritten fails in the run, with the run's sentence.
    writeAll(in("latin.csv"), "name,city\nJose,Zurich\n");
    convertSource(in("latin.csv"), ConversionOp::csvToJson);
    ASSERT_EQ(c().read(conversionProvider).status, ConversionRunState::idle);
    writeAll(in("latin.csv"), "name,city\nJos\xe9,Z\xfcrich\n");
    const CompressionState before = state();
    steps_.clear();
    runChain();
    EXPECT_EQ(orch(), OrchState::failed("File is not UTF-8 encoded. Re-encode it first:\n"
                                        "iconv -f latin1 -t utf-8 input.csv > input_utf8.csv"));
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::converting, S::error}));
    EXPECT_EQ(state(), before);

    // a compression input that vanished after it was chosen
    conversion().reset();
    select(csv("gone.csv"));
    ASSERT_TRUE(QFile::remove(in("gone.csv")));
    runChain();
    EXPECT_EQ(orch().step, S::error);
    EXPECT_EQ(orch().error, state().error);
    EXPECT_FALSE(orch().error.value_or("").isEmpty());

    // the next run starts from idle again
    pipeline().reset();
    EXPECT_EQ(orch(), OrchState::at(S::idle));
}

TEST_F(PipelineTest, RunDuringARunChangesNothing) {
    convertSource(csv("busy.csv", 20000), ConversionOp::csvToJson);
    int secondRuns = 0;
    auto sub = c().listen(pipelineProvider, [&](const OrchState&, const OrchState& next) {
        if (next.step != S::converting && next.step != S::compressing) return;
        ++secondRuns;
        const std::vector<S> before = steps_;
        auto again = pipeline().runPipeline();  // returns at once: the step is already running
        EXPECT_TRUE(again.isReady());
        EXPECT_EQ(steps_, before);
    });
    runChain();
    EXPECT_EQ(secondRuns, 2);
    EXPECT_EQ(orch(), OrchState::at(S::done)) << orch().error.value_or("").toStdString();
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::converting, S::compressing, S::done}));
}

// Another operation holds the marker: a run starts no step and does not end "done"; a marker taken
// between the steps stops the chain where it stands.
TEST_F(PipelineTest, AnotherOperationRunningStartsNothingAndEndsNothingDone) {
    convertSource(csv("wait.csv"), ConversionOp::csvToJson);
    auto& marker = c().notifier(activeOperationProvider);
    const OperationToken benchmark = marker.begin(AppOp::benchmark, "Benchmark");
    runChain();
    EXPECT_EQ(orch(), OrchState::at(S::idle));
    EXPECT_EQ(steps_, std::vector<S>{S::idle});
    EXPECT_EQ(c().read(conversionProvider).status, ConversionRunState::idle);
    marker.clear(benchmark);
    steps_.clear();

    // The benchmark starts when the conversion has ended: the compression does not run.
    std::optional<OperationToken> taken;
    auto sub = c().listen(conversionProvider, [&](const ConversionState&, const ConversionState& next) {
        if (next.status == ConversionRunState::done && !taken) taken = marker.begin(AppOp::benchmark, "Benchmark");
    });
    runChain();
    ASSERT_TRUE(taken);
    EXPECT_EQ(c().read(conversionProvider).status, ConversionRunState::done);
    EXPECT_NE(state().status, PipelineRunState::done);
    EXPECT_EQ(orch(), OrchState::at(S::idle));
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::converting, S::compressing, S::idle}));
    marker.clear(*taken);
}

// A default provider without a profile: the chain ends done and the cloud card is untouched.
TEST_F(PipelineTest, DefaultProviderWithoutProfilesEndsDoneWithoutUpload) {
    runTask(c().notifier(appSettingsProvider).setDefaultCloud(CloudProviderType::s3));
    select(csv("local.csv"));
    const CloudState before = cloud();
    runChain();
    EXPECT_EQ(orch(), OrchState::at(S::done)) << orch().error.value_or("").toStdString();
    EXPECT_EQ(steps_, (std::vector<S>{S::idle, S::compressing, S::done}));
    EXPECT_EQ(cloud().sourcePath, before.sourcePath);
    EXPECT_EQ(cloud().status, CloudUploadState::idle);
    EXPECT_EQ(records(1).size(), 1u);  // the compression only
}

// Without automatic chaining only the compression run is called: with a conversion source alone
// it has nothing to do, nothing is converted and the chain stays idle.
TEST_F(PipelineTest, AutoChainOffRunsTheCompressionStepOnly) {
    auto prefs = runTask(Preferences::open());
    runTask(prefs->setBool(prefkeys::autoChain, false));
    ProviderContainer fresh({overrideWithValue(platformClientsProvider, platform_.clients()),
                             overrideWith(outputFolderProvider, [this] { return std::make_unique<test::FixedOutputFolder>(path("out")); })});
    runTask(fresh.notifier(appSettingsProvider).whenLoaded());
    ASSERT_FALSE(fresh.read(appSettingsProvider).autoChain);
    runTask(fresh.notifier(conversionProvider).selectConversionSource(csv("chain.csv")));
    runTask(fresh.notifier(pipelineProvider).runPipeline());
    EXPECT_EQ(fresh.read(pipelineProvider), OrchState::at(S::idle));
    EXPECT_EQ(fresh.read(conversionProvider).status, ConversionRunState::idle);
    EXPECT_FALSE(QFileInfo::exists(out("chain.json")));

    runTask(fresh.notifier(compressionProvider).selectFile(in("chain.csv")));
    runTask(fresh.notifier(pipelineProvider).runPipeline(), 60000);
    EXPECT_EQ(fresh.read(pipelineProvider), OrchState::at(S::idle));
    EXPECT_EQ(fresh.read(compressionProvider).status, PipelineRunState::done);
    EXPECT_EQ(records(fresh, 1).size(), 1u);
}

}  // namespace
}  // namespace fenwa
