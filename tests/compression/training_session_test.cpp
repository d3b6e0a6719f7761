/*
 * Runs training sessions against a fake trainer, from picking samples to the files left in the
 * profiles folder and the list shown by the provider. A session collects samples, hands their
 * paths and an output path to the trainer, and on success writes the description and refreshes the
 * profile list. The fake keeps its record and its orders in one global, which each fixture resets,
 * so orders must be given after the fixture is built. A gate can hold the fake call open, letting
 * a test inspect, cancel or destroy the session while training runs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <QTimer>

#include <utime.h>

#include "await.h"
#include "compression/trained_profiles.h"
#include "compression/training_session.h"
#include "core/errors.h"
#include "core/signal_wait.h"
#include "app_data_home.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// What the fake trainer saw and what it does.
struct FakeTraining {
    int calls = 0;
    QStringList samples;
    // The path of the compressor file the trainer is asked to write.
    QString output;
    // Starts at -1 so that a call that never happened cannot be mistaken for flag 0 or 1.
    int typedFlag = -1;
    std::shared_ptr<OnceGate> hold;  // when set, the call waits until it opens
    bool writeCompressor = true;
    // Thrown after the gate opens and before anything is written, so a failing call leaves no
    // compressor.
    std::exception_ptr failure;
};
// Global because the trainer is handed over as a plain function, which has no captures to keep
// state in.
FakeTraining fake;

// The parameters are taken by value, so the coroutine owns them and they stay valid across the
// wait even when the session has been destroyed. The call is recorded before the wait, so a test
// can watch for the count to reach 1 and then inspect the arguments while training is still held.
QCoro::Task<void> fakeTrain(QStringList samples, QString output, int typedFlag) {
    ++fake.calls;
    fake.samples = samples;
    fake.output = output;
    fake.typedFlag = typedFlag;
    // The local copy keeps the gate alive during the wait, whatever happens to the global
    // meanwhile.
    if (std::shared_ptr<OnceGate> hold = fake.hold) {
        QCoro::Task<bool> released = hold->wait();
        co_await released;
    }
    if (fake.failure) std::rethrow_exception(fake.failure);
    if (fake.writeCompressor) test::writeAll(output, "compressor");
}

// A private application-support folder with a few sample files.
struct Fixture {
    // Members are destroyed in reverse order, so the container goes before the folder it works in.
    test::AppDataHome home;
    QString samples;
    ProviderContainer container;
    Fixture() {
        // Clears what an earlier test recorded or ordered.
        fake = {};
        samples = home.path() + "/samples";
        QDir().mkpath(samples + "/sub");
        test::writeAll(samples + "/a.csv", "id,name\n1,x\n");                // 12 bytes
        test::writeAll(samples + "/b.json", "{\"k\": [1, 2, 3, 4, 5, 6]}");  // 25 bytes
        test::writeAll(samples + "/c.xlsx", QByteArray("PK\x03\x04rest", 8));
        test::writeAll(samples + "/d.zl", "frame");
        test::writeAll(samples + "/sub/e.json", "{}");
    }
    // The session writes its output here and the profiles provider lists the same folder.
    QString profiles() const { return home.path() + "/fenwa/profiles"; }
    // Returned by unique_ptr so that a test can destroy the session in the middle of an operation.
    std::unique_ptr<TrainingSession> session(ProfileType type = ProfileType::generic, QString name = "logs") {
        return std::make_unique<TrainingSession>(container, &fakeTrain, type, name);
    }
};

}  // namespace

TEST(TrainingSession, AddingSamplesAcceptsByDetectedKind) {
    Fixture f;
    auto s = f.session();
    // The result is the number of files refused for their format, not the number added.
    EXPECT_EQ(test::runTask(s->addFolder(f.samples)), 2);  // c.xlsx and d.zl; sub/ is not entered
    ASSERT_EQ(s->samples().size(), 2u);
    EXPECT_EQ(s->samples()[0], (TrainingSample{f.samples + "/a.csv", 12, "CSV"}));
    EXPECT_EQ(s->samples()[1].path, f.samples + "/b.json");
    EXPECT_EQ(s->samples()[1].formatCode, "JSON");

    // A second pick of the same files adds nothing and counts nothing; an empty path is passed over.
    EXPECT_EQ(test::runTask(s->addFiles({f.samples + "/a.csv", "", f.samples + "/b.json", f.samples + "/d.zl"})), 1);
    ASSERT_EQ(s->samples().size(), 2u);
    s->removeSample(0);
    ASSERT_EQ(s->samples().size(), 1u);
    // Removal is by position, and the samples behind the removed one move up.
    EXPECT_EQ(s->samples()[0].path, f.samples + "/b.json");
    s->removeSample(5);  // out of range: nothing
    EXPECT_EQ(s->samples().size(), 1u);

    // A closed dialog stops adding at once.
    auto closed = f.session();
    closed->close();
    // Zero is again the count of refused files; that nothing was added is shown by the empty list
    // below.
    EXPECT_EQ(test::runTask(closed->addFiles({f.samples + "/a.csv", f.samples + "/b.json"})), 0);
    EXPECT_TRUE(closed->samples().empty());

    EXPECT_EQ(skippedSamplesMessage(1), "1 file skipped — unsupported format. OpenZL training requires structured data: "
                                        "JSON, CSV, Parquet, BSON, NumPy, or Protobuf.");
    EXPECT_TRUE(skippedSamplesMessage(2).startsWith("2 files skipped — "));
    EXPECT_EQ(sampleFileExtensions().size(), 30);
    // Goes through all values of the enum, so a newly added format fails here until it is either
    // accepted or added to these exceptions.
    for (FileFormat k : allValues<FileFormat>())
        EXPECT_EQ(isAcceptedSampleFormat(k), k != FileFormat::xlsx && k != FileFormat::zl && k != FileFormat::czl &&
                                                 k != FileFormat::unknown)
            << enumName(k).toStdString();
}

TEST(TrainingSession, AFolderStillBeingListedWhenTheDialogGoesAddsNothing) {
    Fixture f;
    // Enough files to keep the listing busy, so that closing normally falls in the middle of it.
    for (int i = 0; i < 2000; ++i) test::writeAll(f.samples + QString("/many%1.csv").arg(i), "id\n1\n");
    // Closed (Cancel, Escape), or destroyed with the dialog, while the worker lists the folder (or,
    // when the listing was quicker, while the first file is probed): nothing comes in after it.
    for (const bool destroy : {false, true}) {
        auto s = f.session();
        // The work starts here but is not waited for until the session has been closed or
        // destroyed.
        auto adding = s->addFolder(f.samples);
        // Taken just before closing; the count must not grow after that.
        const size_t before = s->samples().size();
        if (destroy) {
            s.reset();
        } else {
            s->close();
        }
        // The task has to run to its end even when its session no longer exists. In that case only
        // the returned count can be checked.
        const int skipped = test::runTask(std::move(adding));
        EXPECT_GE(skipped, 0);
        EXPECT_LE(skipped, 2);  // c.xlsx and d.zl at most
        if (!destroy) {
            EXPECT_EQ(s->samples().size(), before);
        }
    }
}

TEST(TrainingSession, SuccessWritesTheDescriptionAndListsTheProfileFirst) {
    Fixture f;
    QDir().mkpath(f.profiles());
    test::writeAll(f.profiles() + "/older.zl-profile", R"({"formats":["CSV"]})");
    // Puts the older profile a full day back (86400 seconds), so the new one sorts first even
    // where file times are coarse.
    const time_t yesterday = time(nullptr) - 86400;
    utimbuf t{yesterday, yesterday};
    utime(QFile::encodeName(f.profiles() + "/older.zl-profile").constData(), &t);
    // The blanks around the name must be gone from both the file name and the description.
    auto s = f.session(ProfileType::ace, "  Données  ");
    test::runTask(s->addFiles({f.samples + "/a.csv", f.samples + "/b.json"}));
    fake.hold = std::make_shared<OnceGate>();
    auto training = s->startTraining();
    // Waits until the trainer has really been entered; from then on the gate holds it, and the
    // running state can be checked without a race.
    ASSERT_TRUE(test::waitUntil([] { return fake.calls == 1; }));
    EXPECT_EQ(s->phase(), TrainPhase::running);
    // While the trainer runs, progress stands at fixed values, 0.3 overall and 0.5 for each
    // sample, and goes to 1.0 on success.
    EXPECT_EQ(s->overallProgress(), 0.3);
    for (const auto& sample : s->samples()) EXPECT_EQ(sample.progress, 0.5);
    EXPECT_EQ(fake.samples, (QStringList{f.samples + "/a.csv", f.samples + "/b.json"}));
    EXPECT_EQ(fake.output, f.profiles() + "/Données.zl-compressor");
    EXPECT_EQ(fake.typedFlag, 1);
    // The seconds can only advance if the event loop keeps turning, so this also shows that a
    // training call in progress does not block it.
    ASSERT_TRUE(test::waitUntil([&] { return s->elapsedSeconds() >= 1; }));  // the clock ticks meanwhile
    fake.hold->open();
    test::runTask(std::move(training));

    EXPECT_EQ(s->phase(), TrainPhase::done);
    EXPECT_EQ(s->overallProgress(), 1.0);
    EXPECT_EQ(s->sampleCount(), 2);
    for (const auto& sample : s->samples()) {
        EXPECT_TRUE(sample.done);
        EXPECT_EQ(sample.progress, 1.0);
    }
    const QJsonObject json = QJsonDocument::fromJson(test::readAll(f.profiles() + "/Données.zl-profile")).object();
    EXPECT_EQ(json["name"].toString(), "Données");
    EXPECT_EQ(json["type"].toString(), "ace");
    EXPECT_EQ(json["sample_count"].toInt(), 2);
    // The description keeps bare file names, without their folders.
    EXPECT_EQ(json["sample_files"].toArray(), (QJsonArray{"a.csv", "b.json"}));
    EXPECT_EQ(json["total_sample_bytes"].toInt(), 12 + 25);
    EXPECT_EQ(json["formats"].toArray(), (QJsonArray{"CSV", "JSON"}));
    // The test does not refresh the list: by the time the training task ends, the session has
    // already done so.
    const auto& list = f.container.read(trainedProfilesProvider);
    ASSERT_TRUE(list.hasValue());
    ASSERT_EQ(list.value().size(), 2u);
    EXPECT_EQ(list.value()[0].name, "Données");
    EXPECT_TRUE(list.value()[0].hasCompressor);

    // Train exists only once per dialog.
    test::runTask(s->startTraining());
    EXPECT_EQ(fake.calls, 1);
}

// Names that cannot serve as a file name are refused before the trainer is called. The phase stays
// at setup, and no file is created.
TEST(TrainingSession, RefusalsAndTypedFlags) {
    Fixture f;
    for (const QString& name : {QString("   "), QString("a/b"), QString("a\\b"), QString("a") + QChar(0) + "b"}) {
        auto s = f.session(ProfileType::generic, name);
        test::runTask(s->addFiles({f.samples + "/a.csv"}));
        test::runTask(s->startTraining());
        EXPECT_EQ(s->phase(), TrainPhase::setup);
        // A blank name is refused without a message, while a slash, a backslash or a null
        // character gives one.
        EXPECT_EQ(s->errorText().has_value(), !name.trimmed().isEmpty());
    }
    EXPECT_EQ(fake.calls, 0);
    EXPECT_EQ(QDir(f.profiles()).entryList(QDir::Files), QStringList{});
    auto noSamples = f.session();
    // The default name is valid, so it is the missing samples alone that prevent training.
    EXPECT_FALSE(noSamples->canTrain());
    test::runTask(noSamples->startTraining());
    EXPECT_EQ(fake.calls, 0);

    // The flag is 0 for the generic type and 1 for both others. Each round uses the type's own
    // name, so the profiles do not share files.
    for (const auto& [type, flag] : {std::pair{ProfileType::generic, 0}, {ProfileType::ace, 1}, {ProfileType::sddl, 1}}) {
        auto s = f.session(type, enumName(type));
        test::runTask(s->addFiles({f.samples + "/a.csv"}));
        EXPECT_TRUE(s->canTrain());
        test::runTask(s->startTraining());
        EXPECT_EQ(fake.typedFlag, flag) << enumName(type).toStdString();
    }
}

TEST(TrainingSession, FailureAndCancelWriteNoDescription) {
    Fixture f;
    struct Case {
        std::exception_ptr failure;
        QString shown;
    };
    // A training exception is shown by its message alone; another exception gets its type in
    // front.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(TrainingException("Cannot open output file for writing")),
         "Cannot open output file for writing"},
        {std::make_exception_ptr(Exception("disk on fire")), "Exception: disk on fire"},
    };
    for (const auto& c : cases) {
        fake.failure = c.failure;
        auto s = f.session();
        test::runTask(s->addFiles({f.samples + "/a.csv", f.samples + "/b.json"}));
        test::runTask(s->startTraining());
        EXPECT_EQ(s->phase(), TrainPhase::running);  // the running view shows the error
        EXPECT_EQ(s->errorText(), c.shown);
        ASSERT_EQ(s->samples().size(), 2u);
        // One call covers all samples, so a failure marks every one of them.
        for (const auto& sample : s->samples()) EXPECT_TRUE(sample.failed);
        // The timers are looked up as child objects of the session, since the clock is not reached
        // through its interface here.
        for (const QTimer* clock : s->findChildren<QTimer*>()) EXPECT_FALSE(clock->isActive());  // the clock stopped
    }
    EXPECT_FALSE(QFile::exists(f.profiles() + "/logs.zl-profile"));

    // Cancel while the call runs: the bridge may still write its compressor, but nothing is listed.
    fake = {};
    // The fake was just reset, which drops the failure from the last case; otherwise this call
    // would throw too.
    fake.hold = std::make_shared<OnceGate>();
    auto s = f.session();
    test::runTask(s->addFiles({f.samples + "/a.csv"}));
    auto training = s->startTraining();
    ASSERT_TRUE(test::waitUntil([] { return fake.calls == 1; }));
    // Cancelling does not stop the trainer. The call is still waiting at the gate and completes
    // once it opens, but the session then skips the description.
    s->cancel();
    fake.hold->open();
    test::runTask(std::move(training));
    EXPECT_TRUE(QFile::exists(f.profiles() + "/logs.zl-compressor"));
    EXPECT_FALSE(QFile::exists(f.profiles() + "/logs.zl-profile"));
    EXPECT_NE(s->phase(), TrainPhase::done);
    auto& profiles = f.container.notifier(trainedProfilesProvider);
    // Lists the folder afresh, so the empty result reflects what is on disk: a compressor without
    // a description is not a profile.
    test::runTask(profiles.refresh());
    EXPECT_TRUE(profiles.state().value().empty());

    // The dialog destroyed while the call runs: the call ends quietly.
    fake = {};
    fake.hold = std::make_shared<OnceGate>();
    auto gone = f.session();
    test::runTask(gone->addFiles({f.samples + "/a.csv"}));
    auto orphan = gone->startTraining();
    ASSERT_TRUE(test::waitUntil([] { return fake.calls == 1; }));
    // The session goes while its training is suspended at the gate. The task is held separately
    // and must finish without relying on the session.
    gone.reset();
    fake.hold->open();
    test::runTask(std::move(orphan));
    // Only the description is checked, because the cancelled run above already left a compressor
    // of the same name.
    EXPECT_FALSE(QFile::exists(f.profiles() + "/logs.zl-profile"));
}
