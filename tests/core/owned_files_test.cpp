// Names of staged outputs and working folders, and the removal of those whose owner has ended.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "core/owned_files.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// Above the kernel's largest pid (2^22): never a running process.
const QString kEnded = QStringLiteral("4194305");
const QString kLive = QString::number(::getpid());

TEST(OwnedFiles, NamesCarryTheOwnerAndKeepTheFinalName) {
    QTemporaryDir work;
    const QString staged = stagingPathFor(work.filePath("report.csv.zl"));
    const QFileInfo info(staged);
    EXPECT_EQ(info.absolutePath(), QFileInfo(work.path()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith(".fenwa-" + kLive + "-")) << staged.toStdString();
    EXPECT_TRUE(info.fileName().endsWith("-report.csv.zl"));
    EXPECT_EQ(leftoverOwner(info.fileName()), ::getpid());
    EXPECT_NE(stagingPathFor(work.filePath("report.csv.zl")), staged);

    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(work.path()));
    const QString folder = createWorkingFolder("fenwa_verify_");
    qputenv("TMPDIR", previousTmp);
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(work.path()).absoluteFilePath());
    EXPECT_EQ(leftoverOwner(QFileInfo(folder).fileName()), ::getpid()) << folder.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(processExists(::getpid()));
    EXPECT_TRUE(processExists(1));  // another user's process still exists
    EXPECT_FALSE(processExists(kEnded.toLongLong()));
    EXPECT_FALSE(processExists(0));
}

TEST(OwnedFiles, RemovesExactlyTheLeftoversOfEndedOwners) {
    enum Kind { file, folder, linkToFile, linkToFolder };
    struct Case {
        QString name;
        Kind kind;
        bool removed;
    };
    const QString hex = "0123456789ab";
    const std::vector<Case> cases = {
        {".fenwa-" + kEnded + "-" + hex + "-data.csv.zl", file, true},
        {".fenwa-" + kEnded + "-" + hex + "-data.csv.czl.partial", file, true},
        {"fenwa_verify_" + kEnded + "-" + hex, folder, true},
        {"fenwa_chunks_" + kEnded + "-" + hex, folder, true},
        {"fenwa_dchunks_" + kEnded + "-" + hex, folder, true},
        // a live owner's
        {".fenwa-" + kLive + "-" + hex + "-data.csv.zl", file, false},
        {"fenwa_verify_" + kLive + "-" + hex, folder, false},
        // the wrong kind of entry, or a link
        {".fenwa-" + kEnded + "-" + hex + "-folder", folder, false},
        {"fenwa_verify_" + kEnded + "-ffffffffffff", file, false},
        {".fenwa-" + kEnded + "-" + hex + "-link.zl", linkToFile, false},
        {"fenwa_chunks_" + kEnded + "-fffffffffff0", linkToFolder, false},
        // names that only look alike
        {".fenwa-" + hex + "-data.csv.zl", file, false},
        {"fenwa_verify_AbC123", folder, false},
        {"fenwa_verify_" + kEnded + "-0123456789AB", folder, false},
        {"fenwa_verify_" + kEnded + "-" + hex + "-x", folder, false},
        {"fenwa_verify_" + kEnded + "-" + hex.left(11), folder, false},
        {"xfenwa_verify_" + kEnded + "-" + hex, folder, false},
        {"fenwa_Verify_" + kEnded + "-" + hex, folder, false},
        {".fenwa-" + kEnded + "-" + hex + "-", file, false},
        {".fenwa-0-" + hex + "-zero.zl", file, false},
        {".fenwa-04194305-" + hex + "-padded.zl", file, false},
        {".fenwa-99999999999-" + hex + "-huge.zl", file, false},
        {"fenwa_bench_" + kEnded, folder, false},
        {"data.csv.zl", file, false},
    };
    QTemporaryDir work, elsewhere;
    const QString target = elsewhere.filePath("target");
    QDir().mkpath(target);
    test::writeAll(target + "/keep.txt", "keep");
    for (const Case& c : cases) {
        const QString path = work.filePath(c.name);
        switch (c.kind) {
            case file: test::writeAll(path, "x"); break;
            case folder:
                QDir().mkpath(path + "/sub");
                test::writeAll(path + "/sub/out", "copy");
                break;
            case linkToFile: QFile::link(target + "/keep.txt", path); break;
            case linkToFolder: QFile::link(target, path); break;
        }
    }

    const QStringList removed = removeLeftoversOfEndedProcesses(work.path());
    for (const Case& c : cases) {
        EXPECT_EQ(removed.contains(c.name), c.removed) << c.name.toStdString();
        EXPECT_EQ(QFileInfo(work.filePath(c.name)).exists() || QFileInfo(work.filePath(c.name)).isSymLink(), !c.removed)
            << c.name.toStdString();
    }
    EXPECT_EQ(test::readAll(target + "/keep.txt"), "keep");
    EXPECT_TRUE(removeLeftoversOfEndedProcesses(work.filePath("missing")).isEmpty());
}

}  // namespace
