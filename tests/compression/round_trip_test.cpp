// SHA-256 and the round-trip proofs of frames and containers, with their clean-up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <unistd.h>

#include "compression/native_bridge.h"
#include "compression/round_trip.h"
#include "app_data_home.h"
#include "compression/chunked_archive_service.h"
#include "compression_fixture.h"
#include "core/owned_files.h"
#include "core/errors.h"

namespace fenwa {
namespace {

using namespace fenwa::test;

// Reproducible data: the same size and seed give the same bytes. The ten symbols, eight letters, a
// comma and a line feed, look like text to the compressor, while their random order keeps the
// frames from shrinking to almost nothing. `bounded(10)` yields 0 to 9 and so does not reach the
// literal's closing NUL.
QByteArray patterned(qint64 size, quint32 seed) {
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (qint64 i = 0; i < size; ++i) out[i] = char("abcdefgh,\n"[rng.bounded(10)]);
    return out;
}

const QByteArray kPrevious = "previous";

// Adds to the shared fixture what the proofs need: digests, complete folder listings, output
// folders with an earlier file in them, and a child process that can be killed at a chosen moment.
class RoundTripTest : public test::CompressionTest {
protected:
    QString digestOf(const QString& file) { return runTask(sha256OfFile(file)); }
    // Lists folders and hidden names too, so an expected list of one name means that nothing else
    // is there.
    QStringList entries(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    // An output folder holding a previous file under the name the compression will use.
    QString folderWithPrevious(const QString& name, const QString& finalName) {
        const QString folder = path(name);
        QDir().mkpath(folder);
        writeAll(folder + QLatin1Char('/') + finalName, kPrevious);
        return folder;
    }
    // Runs verifying_child with these arguments (TMPDIR the private one, plus `extra`), kills it
    // with SIGKILL once it prints `word`, and returns its process id; 0 when it never said it.
    qint64 killWhenItSays(const QStringList& args, const QByteArray& word,
                          const QProcessEnvironment& extra = QProcessEnvironment()) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp());
        // Inserted last, so a variable given by the test replaces an inherited one of the same
        // name.
        env.insert(extra);
        child.setProcessEnvironment(env);
        child.start(buildDir() + QStringLiteral("/verifying_child"), args);
        if (!child.waitForStarted()) return 0;
        QByteArray said;
        waitUntil(
            [&] {
                // The output is collected over several reads, because the word may arrive in
                // pieces, such as "veri" and then "fying". A child that ends early stops the wait
                // too, instead of using up the two minutes.
                said += child.readAllStandardOutput();
                return said.contains(word) || child.state() == QProcess::NotRunning;
            },
            120000);
        if (!said.contains(word)) {
            ADD_FAILURE() << child.readAllStandardError().toStdString();
            return 0;
        }
        // Taken while the child is running: after it has finished, QProcess reports 0.
        const qint64 pid = child.processId();
        ::kill(pid_t(pid), SIGKILL);
        // Also collects the dead child. Until that is done the system still knows its id, and a
        // check whether the process exists would say yes.
        child.waitForFinished();
        return pid;
    }
};

TEST_F(RoundTripTest, Sha256MatchesCoreutils) {
    // 4 MiB. The sizes lie at 0, 1 and on both sides of this block, and the last, 3 * 4194304 +
    // 77, ends in a partial block: the places where hashing in blocks goes wrong if the end is
    // handled badly.
    const qint64 block = 4194304;
    for (qint64 size : {qint64(0), qint64(1), block - 1, block, block + 1, 3 * block + 77}) {
        const QString file = path(QStringLiteral("f"));
        writeAll(file, patterned(size, quint32(size)));
        const auto r = test::runProcess(QStringLiteral("sha256sum"), {file});
        ASSERT_EQ(r.exitCode, 0);
        // The first 64 characters of the tool's output are the digest in hexadecimal; the file
        // name follows them.
        EXPECT_EQ(digestOf(file), QString::fromLatin1(r.out.left(64))) << size << " bytes";
    }
    // A file that is not there is an error and not the digest of empty data.
    EXPECT_TRUE(thrown<PathNotFoundException>([&] { digestOf(path(QStringLiteral("missing"))); }));
}

TEST_F(RoundTripTest, FramesVerifyAndTamperedOrMissingOnesDoNot) {
    const QString input = path(QStringLiteral("input.csv"));
    writeAll(input, patterned(300000, 1));
    const QString digest = digestOf(input);
    CompressionService frames(bridgePath());
    const CompressionResult r = runTask(frames.compress(input, input + QStringLiteral(".zl")));
    const QByteArray frame = readAll(r.outputPath);

    EXPECT_TRUE(runTask(verifySingleFrame(frames, r.outputPath, digest)));
    // The frame is sound and decompresses, so this no comes from comparing the digests.
    EXPECT_FALSE(runTask(verifySingleFrame(frames, r.outputPath, QString(64, QLatin1Char('0')))));

    QByteArray tampered = frame;
    // Flips one bit in the middle of the frame. XOR with a value other than 0 changes the byte
    // whatever it was, so the copy is sure to differ.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x40);
    writeAll(path(QStringLiteral("tampered.zl")), tampered);
    EXPECT_FALSE(runTask(verifySingleFrame(frames, path(QStringLiteral("tampered.zl")), digest)));
    writeAll(path(QStringLiteral("text.zl")), "not a frame at all");
    EXPECT_FALSE(runTask(verifySingleFrame(frames, path(QStringLiteral("text.zl")), digest)));
    // A missing output counts as not verified, just like a damaged one: the answer is false and
    // nothing is thrown. Errors that say nothing about the output are raised instead, as a later
    // test shows.
    EXPECT_FALSE(runTask(verifySingleFrame(frames, path(QStringLiteral("deleted.zl")), digest)));

    EXPECT_EQ(readAll(r.outputPath), frame) << "verification only reads the output";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(RoundTripTest, ContainersVerifyAndDamagedOnesDoNot) {
    const QString input = path(QStringLiteral("input.txt"));
    writeAll(input, patterned(5 << 20, 2));
    const QString digest = digestOf(input);
    // 5 MiB in chunks of 2 MiB: three chunks, the last of 1 MiB.
    ChunkedArchiveService chunked(bridgePath(), 2 << 20);
    const CompressionResult r = runTask(chunked.compressChunked(input, input + QStringLiteral(".czl")));
    EXPECT_TRUE(runTask(verifyChunkedArchive(chunked, r.outputPath, digest)));

    QByteArray badMagic = readAll(r.outputPath);
    badMagic[0] = 'X';
    writeAll(path(QStringLiteral("magic.czl")), badMagic);
    // Loses its last 50 bytes, so magic and header remain and the lack appears when the last chunk
    // is read.
    const QByteArray cut = readAll(r.outputPath).chopped(50);
    writeAll(path(QStringLiteral("cut.czl")), cut);
    for (const char* name : {"magic.czl", "cut.czl", "deleted.czl"}) {
        EXPECT_FALSE(runTask(verifyChunkedArchive(chunked, path(QString::fromLatin1(name)), digest))) << name;
    }
    // A frame is not a container, and a container is not a frame.
    CompressionService frames(bridgePath());
    runTask(frames.compress(input, path(QStringLiteral("frame.zl"))));
    EXPECT_FALSE(runTask(verifyChunkedArchive(chunked, path(QStringLiteral("frame.zl")), digest)));
    // Each check reads its own format and does not fall back to the other, so a caller has to
    // choose the right one.
    EXPECT_FALSE(runTask(verifySingleFrame(frames, r.outputPath, digest)));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(RoundTripTest, OtherErrorsAreRaisedAfterCleaningUp) {
    const QString input = path(QStringLiteral("input.txt"));
    writeAll(input, patterned(1000, 3));
    CompressionService frames(bridgePath());
    runTask(frames.compress(input, input + QStringLiteral(".zl")));

    CompressionService noLibrary(path(QStringLiteral("libfenwa_bridge.so")));
    // A library that cannot be loaded tells nothing about the file. If it came back as false, the
    // caller would treat a good output as broken, and `verifyRoundTrip` deletes those.
    EXPECT_TRUE(thrown<NativeLibraryException>([&] { runTask(verifySingleFrame(noLibrary, input + ".zl", QString())); }));
    EXPECT_TRUE(leftovers().isEmpty());

    // A temporary "folder" that is a file: the verification folder cannot be made.
    writeAll(path(QStringLiteral("not-a-folder")), "x");
    // The frame is good here and the library loads; what fails is creating the folder for the
    // restored copy. This too is raised and not reported as a failed proof.
    qputenv("TMPDIR", QFile::encodeName(path(QStringLiteral("not-a-folder"))));
    EXPECT_TRUE(thrown<FileSystemException>([&] { runTask(verifySingleFrame(frames, input + ".zl", QString())); }));
}

// The size handed in picks the reader, with no look at the file's content: up to the limit the
// output is read as a frame, above it as a container. The real input has 3 MiB, so the limit is
// tested without a file of that size.
TEST_F(RoundTripTest, VerifyRoundTripPicksTheReaderBySizeAndDeletesAFailedOutput) {
    const QString input = path(QStringLiteral("input.txt"));
    writeAll(input, patterned(3 << 20, 4));
    const QString digest = digestOf(input);
    CompressionService frames(bridgePath());
    ChunkedArchiveService chunked(bridgePath(), 1 << 20);

    const CompressionResult frame = runTask(frames.compress(input, input + QStringLiteral(".zl")));
    const CompressionResult container = runTask(chunked.compressChunked(input, input + QStringLiteral(".czl")));
    // Success returns normally and failure throws, so these two calls are checks in themselves.
    runTask(verifyRoundTrip(chunked, frame, frames, kFrameLimitBytes, digest));
    runTask(verifyRoundTrip(chunked, container, frames, kFrameLimitBytes + 1, digest));

    // The frame judged by the container reader (the size says container): it fails, and goes.
    auto e = thrown<Exception>([&] { runTask(verifyRoundTrip(chunked, frame, frames, kFrameLimitBytes + 1, digest)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->toString(), QStringLiteral("Exception: Integrity check failed \u2014 the compressed file does not round-trip "
                                            "to the original. The original file is intact and has not been modified"));
    // An output that fails its proof is removed, so that it cannot be taken for a good copy later.
    // The input must survive, being the one intact version left.
    EXPECT_FALSE(QFile::exists(frame.outputPath));
    EXPECT_TRUE(QFile::exists(input));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(RoundTripTest, TheStagedPairLandsOnlyAProvenOutputAndKeepsThePreviousFileOnAnyFailure) {
    const QString input = path(QStringLiteral("data.csv"));
    writeAll(input, patterned(3 << 20, 5));
    const QString digest = digestOf(input);
    CompressionService frames(bridgePath());
    ChunkedArchiveService chunked(bridgePath(), 1 << 20);
    // These two are used for the proof alone. The compression runs with the working services, so
    // the error cases too start from a real staged output.
    CompressionService framesWithoutLibrary(path(QStringLiteral("libfenwa_bridge.so")));
    ChunkedArchiveService chunkedWithoutLibrary(path(QStringLiteral("libfenwa_bridge.so")), 1 << 20);
    // One row of the table: the size chooses between frame and container, the two flags say what
    // goes wrong during the proof.
    struct Case {
        const char* name;
        qint64 sizeBytes;
        bool rightDigest;
        bool libraryLoads;
        const char* error;  // beginning of the text form raised; none when the output lands
    };
    const Case cases[] = {
        {"frame", kFrameLimitBytes, true, true, nullptr},
        {"container", kFrameLimitBytes + 1, true, true, nullptr},
        {"frame-mismatch", kFrameLimitBytes, false, true, "Exception: Integrity check failed"},
        {"container-mismatch", kFrameLimitBytes + 1, false, true, "Exception: Integrity check failed"},
        {"frame-error", kFrameLimitBytes, true, false, "Failed to load dynamic library"},
        {"container-error", kFrameLimitBytes + 1, true, false, "Failed to load dynamic library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same comparison with the limit that the compression makes, so the earlier file is
        // placed under exactly the name the output is going to take.
        const QString finalName = c.sizeBytes > kFrameLimitBytes ? QStringLiteral("data.csv.czl") : QStringLiteral("data.csv.zl");
        const QString folder = folderWithPrevious(QString::fromLatin1(c.name), finalName);
        const CompressionResult r = runTask(compressWithAutoChunking(chunked, frames, c.sizeBytes, folder, std::nullopt, input));

        // Until the proof the new output waits under a hidden name of this process.
        EXPECT_EQ(r.outputPath, folder + QLatin1Char('/') + finalName);
        // The compression has ended and the earlier file is still untouched; replacing it is left
        // to the proof.
        EXPECT_EQ(readAll(r.outputPath), kPrevious);
        const QString stagedName = QFileInfo(r.stagedPath).fileName();
        // Staged in the output's own folder, hence on the same file system, where it can take its
        // final name by a rename instead of a copy.
        EXPECT_EQ(QFileInfo(r.stagedPath).absolutePath(), QFileInfo(folder).absoluteFilePath());
        // Keeps the last suffix, ".czl" or ".zl", so the waiting file can still be told apart by
        // its name.
        EXPECT_TRUE(stagedName.endsWith(finalName.mid(finalName.lastIndexOf(QLatin1Char('.')))))
            << stagedName.toStdString();
        EXPECT_FALSE(stagedName.contains(QStringLiteral("data"))) << stagedName.toStdString();
        EXPECT_EQ(leftoverOwner(stagedName), ::getpid());
        // Read before the proof, because the staged file is afterwards either renamed or deleted.
        const QByteArray produced = readAll(r.stagedPath);
        ASSERT_FALSE(produced.isEmpty());

        // Stays empty when nothing is thrown, which is what the two successful cases expect.
        QString raised;
        try {
            runTask(verifyRoundTrip(c.libraryLoads ? chunked : chunkedWithoutLibrary, r,
                                      c.libraryLoads ? frames : framesWithoutLibrary, c.sizeBytes,
                                      c.rightDigest ? digest : QString(64, QLatin1Char('0'))));
        } catch (const std::exception& e) {
            raised = errorText(e);
        }
        // On failure, whether a wrong digest or a library that does not load, the earlier file
        // remains. On success the output holds exactly the staged bytes, so they were moved and
        // not produced a second time.
        if (c.error) {
            EXPECT_TRUE(raised.startsWith(QString::fromLatin1(c.error))) << raised.toStdString();
            EXPECT_EQ(readAll(r.outputPath), kPrevious);
        } else {
            EXPECT_EQ(raised, QString());
            EXPECT_EQ(readAll(r.outputPath), produced);
        }
        EXPECT_EQ(entries(folder), QStringList{finalName}) << "nothing staged is left";
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
}

TEST_F(RoundTripTest, AFullTemporaryFolderIsNamedAndLeavesNothingBehind) {
    // A file system of 1 MiB in place of the temporary folder. Mounting needs privileges, so the
    // test is skipped where they are missing.
    SmallTmpfs full(tmp(), "1m");
    if (!full.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
    const QString input = path(QStringLiteral("data.csv"));
    // Written after the mount and larger than it, so the input lies outside the small file system.
    // The repetition keeps frame and container small: what does not fit is the restored copy.
    writeAll(input, QByteArray("0123456789,abcdef\n").repeated(200000));  // 3.8 MB that compresses to little
    const QString digest = digestOf(input);
    CompressionService frames(bridgePath());
    ChunkedArchiveService chunked(bridgePath(), 2 << 20);
    const QString sentence = QStringLiteral("The temporary folder ") + tmp() +
                             QStringLiteral(" ran out of space during verification, which needs room there for one "
                                            "decompressed copy of the file. Free some space in it and try again");
    // Both formats go through it, since each has its own way of writing the copy.
    for (const qint64 sizeBytes : {kFrameLimitBytes, kFrameLimitBytes + 1}) {
        SCOPED_TRACE(sizeBytes);
        const QString finalName = sizeBytes > kFrameLimitBytes ? QStringLiteral("data.csv.czl") : QStringLiteral("data.csv.zl");
        const QString folder = folderWithPrevious(QStringLiteral("out-") + QString::number(sizeBytes), finalName);
        const CompressionResult r = runTask(compressWithAutoChunking(chunked, frames, sizeBytes, folder, std::nullopt, input));
        // A type of its own, not the failed integrity check: the user can free some space and try
        // again, and must not be told that the output is wrong.
        auto e = thrown<TempFolderFullException>([&] { runTask(verifyRoundTrip(chunked, r, frames, sizeBytes, digest)); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->message(), sentence);
        EXPECT_EQ(entries(folder), QStringList{finalName});
        // The output was not proven, so it may not replace the earlier file, although nothing was
        // found wrong with it.
        EXPECT_EQ(readAll(r.outputPath), kPrevious);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
}

TEST_F(RoundTripTest, AKilledVerificationLeavesOnlyLeftoversThatTheSweepRemoves) {
    const QString input = path(QStringLiteral("data.csv"));
    writeAll(input, patterned(2 << 20, 6));
    const QString out = folderWithPrevious(QStringLiteral("out"), QStringLiteral("data.csv.zl"));
    // The child announces "verifying" when its compressed output is staged and the proof has
    // begun. SIGKILL cannot be handled, so none of its clean-up code runs.
    const qint64 pid = killWhenItSays({input, out}, "verifying");
    ASSERT_NE(pid, 0);
    // The sweep spares files whose owner is alive, so the test makes sense only once this id is
    // gone.
    ASSERT_FALSE(processExists(pid));

    // The final name still holds the previous file; the rest carries the dead owner's id.
    EXPECT_EQ(readAll(out + QStringLiteral("/data.csv.zl")), kPrevious);
    const QStringList staged = entries(out).filter(QStringLiteral(".fenwa-"));
    // Exactly two things are left, both stamped with the child's id: the staged output here and
    // the working folder in the temporary one.
    ASSERT_EQ(staged.size(), 1) << entries(out).join(' ').toStdString();
    EXPECT_EQ(leftoverOwner(staged[0]), pid);
    const QStringList working = leftovers();
    ASSERT_EQ(working.size(), 1) << working.join(' ').toStdString();
    EXPECT_EQ(leftoverOwner(working[0]), pid);
    // The working folder still contains the restored copy, so the sweep has to remove a folder
    // with content and not just an empty one.
    EXPECT_TRUE(QFile::exists(tmp() + QLatin1Char('/') + working[0] + QStringLiteral("/out")));

    // A live process's own files beside them stay.
    const QString liveStaged = stagingPathFor(out + QStringLiteral("/other.csv.zl"));
    // This file and the folder below carry the id of the running test process. They look like the
    // child's leftovers except for that id, so the owner has to decide and not the pattern of the
    // name.
    writeAll(liveStaged, "in progress");
    const QString liveFolder = createWorkingFolder(QStringLiteral("fenwa_verify_"));

    // The sweep returns the names it removed, which are compared with those found before.
    EXPECT_EQ(removeLeftoversOfEndedProcesses(out), staged);
    EXPECT_EQ(removeLeftoversOfEndedProcesses(tmp()), working);
    // The hidden name comes first because the listing is sorted and a dot precedes letters.
    EXPECT_EQ(entries(out), (QStringList{QFileInfo(liveStaged).fileName(), QStringLiteral("data.csv.zl")}));
    EXPECT_EQ(leftovers(), QStringList{QFileInfo(liveFolder).fileName()});
    EXPECT_EQ(readAll(out + QStringLiteral("/data.csv.zl")), kPrevious);
}

TEST_F(RoundTripTest, AKilledRestoreLeavesAnOwnerStampedFileThatTheNextStartFindsWhereverItWasWritten) {
    AppDataHome home;  // shared with the child: its list of staging folders is read here
    const QString input = path(QStringLiteral("huge.csv"));
    writeAll(input, patterned(3 << 20, 9));
    ChunkedArchiveService chunked(bridgePath(), 1 << 20);
    const QString archive = runTask(chunked.compressChunked(input, path(QStringLiteral("huge.csv.czl")))).outputPath;
    const QString out = path(QStringLiteral("somewhere else"));  // neither the temporary nor the output folder
    QDir().mkpath(out);

    QProcessEnvironment shared;
    // Puts the child's application data where this process reads its own; otherwise the sweep
    // below would look through a different list and find nothing.
    shared.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    const qint64 pid =
        killWhenItSays({QStringLiteral("--restore"), archive, out + QStringLiteral("/huge.csv")}, "restoring", shared);
    ASSERT_NE(pid, 0);

    // Only the dead owner's hidden file is there: no visible ".partial" under the user's name.
    const QStringList left = entries(out);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_EQ(leftoverOwner(left[0]), pid);
    // Some data had been written when the kill came, so this is a real interrupted restore.
    EXPECT_GT(QFileInfo(out + QLatin1Char('/') + left[0]).size(), 0);

    // No folder is passed: the sweep learns from the dead child's record where to look. That is
    // how it reaches a folder which is neither the temporary one nor the usual output.
    EXPECT_EQ(sweepRecordedStagingFolders(), left);
    EXPECT_EQ(entries(out), QStringList{});
    // The records of a process have its id and a dash in their names. The dead child's must be
    // gone as well, or later starts would keep visiting the folder.
    EXPECT_EQ(QDir(stagingRecordsFolder()).entryList(QDir::Files).filter(QString::number(pid) + QLatin1Char('-')),
              QStringList{});
}

TEST_F(RoundTripTest, TheProofsThrowawayCopyIsNeverSynced) {
    // Traces a trivial command first. Where tracing is forbidden or strace is not installed this
    // fails, and the test is skipped instead of blaming the code.
    if (test::runProcess(QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                    QStringLiteral("true")})
            .exitCode != 0)
        GTEST_SKIP() << "strace cannot trace here";
    AppDataHome home;
    const QString input = path(QStringLiteral("data.csv"));
    writeAll(input, patterned(2 << 20, 4));
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString trace = path(QStringLiteral("syncs.txt"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("TMPDIR"), tmp());
    // LeakSanitizer cannot work under ptrace (in a sanitized build).
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Appended behind the options already set, separated by a colon, so those remain in force.
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    child.setProcessEnvironment(env);
    // `-f` follows threads and child processes, whose syncs would otherwise be missed. The trace
    // is limited to the three sync calls and goes to a file, apart from the child's own messages.
    child.start(QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                                           QStringLiteral("trace=fsync,fdatasync,sync_file_range"), QStringLiteral("-o"),
                                           trace, buildDir() + QStringLiteral("/verifying_child"), QStringLiteral("--prove"),
                                           input, out});
    ASSERT_TRUE(child.waitForFinished(120000));
    // strace passes on the exit code of the program it ran, so 0 means that the child's proof
    // succeeded. Without that, a low count might just mean that it stopped early.
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(readAll(out + QStringLiteral("/data.csv.zl")).isEmpty(), false);
    // One sync: the kept frame, before it is renamed into place. The restored copy the proof
    // reads and deletes is not synced.
    int count = 0;
    // The names of the three traced calls have "sync" in common, so one search finds them and
    // skips other lines of the trace.
    for (const QByteArray& line : readAll(trace).split('\n'))
        if (line.contains("sync")) ++count;
    EXPECT_EQ(count, 1) << readAll(trace).toStdString();
    // Looks for the application's own names alone, so other files in the temporary folder do not
    // fail the test.
    EXPECT_TRUE(leftovers().filter(QStringLiteral("fenwa")).isEmpty()) << leftovers().join(' ').toStdString();
}

}  // namespace
}  // namespace fenwa
