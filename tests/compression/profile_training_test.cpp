/*
 * Trains compression profiles on generated samples with the real bridge and checks that the
 * application then uses them. The first test goes the whole way: a session trains and stores a
 * profile, a pipeline run on another CSV file picks it up, and a second run restores the file from
 * the result. The second test leaves session and pipeline aside and calls the trainer and its job
 * function directly, to pin down their errors. Both work in the folders of the shared fixture, and
 * the steps of the first depend on each other: training has to finish before the first run starts.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "compression/profile_trainer.h"
#include "compression/trained_profiles.h"
#include "compression/training_session.h"
#include "compression_run_fixture.h"
#include "core/errors.h"

using namespace fenwa;
using fenwa::test::CompressionRunTest;
using fenwa::test::runTask;
using fenwa::test::waitUntil;

namespace {

QString bridge() { return test::buildDir() + "/libfenwa_bridge.so"; }

}  // namespace

TEST_F(CompressionRunTest, TrainedProfileIsPickedByTheNextRun) {
    test::writeAll(in("s1.csv"), test::csvRows(3000));
    test::writeAll(in("s2.csv"), test::csvRows(4000));
    TrainingSession session(c(), &trainWithBridge, ProfileType::generic, "cities");
    // Both samples are accepted. They are added before the start because training works on the
    // files the session holds.
    EXPECT_EQ(runTask(session.addFiles({in("s1.csv"), in("s2.csv")})), 0);
    runTask(session.startTraining());
    ASSERT_EQ(session.phase(), TrainPhase::done) << session.errorText().value_or("").toStdString();
    const QString folder = profilesFolder();
    // A profile consists of two files of the same name, the compressor that the bridge writes and
    // a ".zl-profile" beside it.
    EXPECT_GT(QFileInfo(folder + "/cities.zl-compressor").size(), 0);
    EXPECT_TRUE(QFile::exists(folder + "/cities.zl-profile"));

    const QByteArray data = test::csvRows(20000);
    test::writeAll(in("data.csv"), data);
    select(in("data.csv"));
    compressOrDecompress();
    ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
    EXPECT_EQ(state().profileName, QString("cities"));
    // The same call as before now decompresses, because the selected file is a frame.
    select(out("data.csv.zl"));
    // The frame is to be restored into the input folder. The original there is deleted first, so
    // that the comparison below reads the restored file and not the old one.
    runTask(c().notifier(outputFolderProvider).set(path("in")));
    QFile::remove(in("data.csv"));
    compressOrDecompress();
    ASSERT_EQ(state().status, PipelineRunState::done) << state().error.value_or("").toStdString();
    EXPECT_EQ(test::readAll(in("data.csv")), data);
    EXPECT_FALSE(state().profileName);  // a decompression uses none

    // A JSON file has no profile: no name shows, even right after a run that used one.
    runTask(c().notifier(outputFolderProvider).set(path("out")));
    select(in("data.csv"));
    compressOrDecompress();
    EXPECT_EQ(state().profileName, QString("cities"));
    test::writeAll(in("doc.json"), "{\"a\": [1, 2, 3]}");
    select(in("doc.json"));
    // The name belongs to the last run, not to the selection, so it changes with the next run and
    // not before.
    EXPECT_EQ(state().profileName, QString("cities"));  // choosing a file keeps it
    compressOrDecompress();
    EXPECT_EQ(state().status, PipelineRunState::done);
    EXPECT_FALSE(state().profileName);
}

TEST_F(CompressionRunTest, TrainerFailures) {
    test::writeAll(in("s.csv"), test::csvRows(100));
    ProfileTrainer trainer(bridge());
    // Called on the spot: yields the message of the exception, or an empty string when the
    // training did not fail, which the comparison below then reports.
    const auto missing = [&] {
        try {
            runTask(trainer.train({in("s.csv"), in("nope.csv")}, path("out/x.zl-compressor"), 0));
        } catch (const TrainingException& e) {
            return e.message();
        }
        return QString();
    }();
    EXPECT_EQ(missing, "Sample file not found: " + in("nope.csv") + " — ensure all training files exist before starting.");

    // The bridge cannot write the compressor: its own message.
    try {
        // The sample is fine and the output's folder does not exist, so the failure arises inside
        // the bridge and not in the checks before it.
        runTask(trainer.train({in("s.csv")}, path("no/such/folder/x.zl-compressor"), 1));
        ADD_FAILURE() << "no error";
    } catch (const TrainingException& e) {
        EXPECT_FALSE(e.message().isEmpty());
        // The message is shown to users as it is, so it must not begin with the name of the
        // exception's type.
        EXPECT_FALSE(e.message().startsWith("TrainingException")) << e.message().toStdString();
    }

    // NUL characters are refused before any native memory is taken.
    const auto nulError = [&](TrainingJob job) {
        try {
            runTrainingJob(job);
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return QString();
    };
    EXPECT_EQ(nulError({{in("s.csv")}, "x" + QString(QChar(0)), bridge(), 0}),
              "Invalid argument(s): outputPath contains a null character, which is not allowed in file paths passed to "
              "the C bridge.");
    // The message counts inputs from 0: the second path is inputPaths[1]. A NUL would end the path
    // early in C, and the bridge would open a file called "a" instead.
    EXPECT_EQ(nulError({{in("s.csv"), "a" + QString(QChar(0))}, path("out/x"), bridge(), 0}),
              "Invalid argument(s): inputPaths[1] contains a null character, which is not allowed in file paths passed "
              "to the C bridge.");
    EXPECT_FALSE(nulError({{in("s.csv")}, path("out/x"), "/no/such/libfenwa_bridge.so", 0}).isEmpty());
    // The counterpart to the refusals: a proper job reports no error and leaves its compressor on
    // disk.
    EXPECT_EQ(runTrainingJob({{in("s.csv")}, path("out/ok.zl-compressor"), bridge(), 0}), std::nullopt);
    EXPECT_TRUE(QFile::exists(path("out/ok.zl-compressor")));
}
