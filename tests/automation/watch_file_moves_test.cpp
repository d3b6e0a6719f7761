#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "automation/watch_file_moves.h"
#include "core/errors.h"
#include "test_support.h"

namespace fenwa {
namespace {

using test::readAll;
using test::writeAll;

// A folder on a second file system, where a move cannot rename.
const QString kOtherFileSystem = QStringLiteral("/dev/shm/fenwa_move_test_XXXXXX");

// Moving into "_processed" or "_failed" never replaces a file, on one file system or across two.
TEST(MoveToSubfolder, NeverReplacesAFile) {
    QTemporaryDir dir;
    QTemporaryDir shm(kOtherFileSystem);
    ASSERT_TRUE(shm.isValid());
    const QString dest = dir.filePath("_processed");
    QDir().mkpath(dest);
    writeAll(dest + "/report.csv", "old");
    for (const QString& from : {dir.filePath("report.csv"), shm.filePath("report.csv"), dir.filePath("report.csv")}) {
        writeAll(from, "new " + from.toUtf8());
        const QString target = moveToSubfolder(from, dest);
        EXPECT_FALSE(QFileInfo::exists(from));
        EXPECT_EQ(readAll(target), "new " + from.toUtf8());
    }
    QStringList names = QDir(dest).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(readAll(dest + "/report.csv"), "old");
    EXPECT_TRUE(names[1].startsWith("report_") && names[1].endsWith(".csv")) << names[1].toStdString();
    writeAll(dir.filePath("fresh.csv"), "x");
    EXPECT_EQ(moveToSubfolder(dir.filePath("fresh.csv"), dir.filePath("_failed/deeper")), dir.filePath("_failed/deeper/fresh.csv"));
}

// A taken name gets the time stamp before its last extension only; a name without one, or one
// that starts with its only dot, gets it at the end.
TEST(MoveToSubfolder, TheStampGoesBeforeTheLastExtension) {
    QTemporaryDir dir;
    const QString dest = dir.filePath("_failed");
    ASSERT_TRUE(QDir().mkpath(dest));
    const struct {
        QString name;
        QString pattern;
    } cases[] = {
        {"a.tar.gz", R"(^a\.tar_\d{8}_\d{6}\.gz$)"},
        {"notes", R"(^notes_\d{8}_\d{6}$)"},
        {".env", R"(^\.env_\d{8}_\d{6}$)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name.toStdString());
        writeAll(QDir(dest).filePath(k.name), "taken");
        writeAll(dir.filePath(k.name), "moved");
        const QString target = moveToSubfolder(dir.filePath(k.name), dest);
        EXPECT_TRUE(QRegularExpression(k.pattern).match(QFileInfo(target).fileName()).hasMatch())
            << target.toStdString();
        EXPECT_EQ(readAll(target), "moved");
        EXPECT_EQ(readAll(QDir(dest).filePath(k.name)), "taken");
    }
}

// What cannot be moved raises and leaves no file behind: a file that is gone, a folder that cannot
// be made, and a pipe across file systems (copying it would wait for a writer).
TEST(MoveToSubfolder, FailuresRaiseAndLeaveNothing) {
    QTemporaryDir dir;
    QTemporaryDir shm(kOtherFileSystem);
    ASSERT_TRUE(shm.isValid());
    const QString dest = dir.filePath("_failed");
    EXPECT_THROW(moveToSubfolder(dir.filePath("gone.csv"), dest), FileSystemException);
    EXPECT_TRUE(QDir(dest).isEmpty());

    writeAll(dir.filePath("blocker"), "a file where the folder would go");
    writeAll(dir.filePath("kept.csv"), "kept");
    EXPECT_THROW(moveToSubfolder(dir.filePath("kept.csv"), dir.filePath("blocker/_failed")), FileSystemException);
    EXPECT_EQ(readAll(dir.filePath("kept.csv")), "kept");

    const QString pipe = shm.filePath("pipe.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_THROW(moveToSubfolder(pipe, dest), FileSystemException);
    EXPECT_TRUE(QFileInfo(pipe).exists());
    EXPECT_TRUE(QDir(dest).isEmpty());
}

}  // namespace
}  // namespace fenwa
