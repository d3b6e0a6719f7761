// Names of staged outputs and working folders, and the removal of those whose owner has ended.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "app_data_home.h"
#include "core/owned_files.h"
#include "test_support.h"

using namespace fenwa;

// GoogleTest finds this through argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not in the unnamed namespace below. With it, a failed comparison
// shows readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Above the kernel's largest pid (2^22): never a running process.
const QString kEnded = QStringLiteral("4194305");
// The test process itself, certainly running during the tests, so whatever carries this number
// belongs to a live owner.
const QString kLive = QString::number(::getpid());

TEST(OwnedFiles, NamesCarryTheOwnerAndStayShortWhateverTheFinalName) {
    test::AppDataHome home;
    QTemporaryDir work;
    const QString staged = stagingPathFor(work.filePath("report.csv.zl"));
    const QFileInfo info(staged);
    // The staging file sits in the target's own folder, and so on its file system; a rename cannot
    // cross from one file system to another.
    EXPECT_EQ(info.absolutePath(), QFileInfo(work.path()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith(".fenwa-" + kLive + "-")) << staged.toStdString();
    EXPECT_EQ(leftoverOwner(info.fileName()), ::getpid());
    // Two calls for the same target differ, so two writers in one process do not share a staging
    // file.
    EXPECT_NE(stagingPathFor(work.filePath("report.csv.zl")), staged);

    // The final name is not embedded: a short plain extension stays for detection, nothing else.
    struct Case {
        QString finalName;
        // The extension the staging name must end with; empty means there may be no dot after the
        // leading one.
        QString ending;
    };
    // Only the last extension is considered, so report.csv.zl keeps .zl. A leading dot alone does
    // not start an extension, and one with letters outside ASCII is dropped.
    const std::vector<Case> cases = {
        {"report.csv.zl", ".zl"},
        {QString(251, 'n') + ".csv", ".csv"},  // 255 bytes: the longest name a folder takes
        {"notes", ""},
        {".hidden", ""},
        {"data.tar.extension-with-dash", ""},
        {"report.abcdefghijklmnopq", ""},  // 17 characters
        {"grüße.dätä", ""},
    };
    for (const Case& c : cases) {
        const QString name = QFileInfo(stagingPathFor(work.filePath(c.finalName))).fileName();
        // The sum of 7 for ".fenwa-", 10 for the longest 32-bit process number, 1 for the dash, 12
        // hex digits, and 17 for a dot with 16 characters is exactly 47.
        EXPECT_LE(QFile::encodeName(name).size(), 47) << name.toStdString();
        const QString base = QFileInfo(c.finalName).baseName();
        // The base name ends at the first dot, so ".hidden" has an empty one. Every string
        // contains the empty string, and the check would fail without this condition.
        if (!base.isEmpty()) {
            EXPECT_FALSE(name.contains(base)) << name.toStdString();
        }
        // Skips the seven characters of ".fenwa-", whose own dot would otherwise count as an
        // extension.
        EXPECT_TRUE(c.ending.isEmpty() ? !name.mid(7).contains('.') : name.endsWith(c.ending)) << name.toStdString();
        EXPECT_EQ(leftoverOwner(name), ::getpid()) << name.toStdString();
        // A file under that name can be made even for the longest final name.
        test::writeAll(work.filePath(name), "x");
        EXPECT_TRUE(QFile::exists(work.filePath(name))) << name.toStdString();
    }

    const QByteArray previousTmp = qgetenv("TMPDIR");
    // The working folder is created under TMPDIR, so this makes it land in the test's folder,
    // where it is removed along with it.
    qputenv("TMPDIR", QFile::encodeName(work.path()));
    const QString folder = createWorkingFolder("fenwa_verify_");
    qputenv("TMPDIR", previousTmp);
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(work.path()).absoluteFilePath());
    EXPECT_EQ(leftoverOwner(QFileInfo(folder).fileName()), ::getpid()) << folder.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Only the owner may list or enter the folder, which matters because the usual temporary
    // folder is shared by all users.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(processExists(::getpid()));
    EXPECT_TRUE(processExists(1));  // another user's process still exists
    EXPECT_FALSE(processExists(kEnded.toLongLong()));
    // To kill(), 0 means the caller's own process group, so 0 has to be turned down as a process
    // number.
    EXPECT_FALSE(processExists(0));
}

TEST(OwnedFiles, RemovesExactlyTheLeftoversOfEndedOwners) {
    // Links are kinds of their own because a check that follows them would take them for the file
    // or folder they point to.
    enum Kind { file, folder, linkToFile, linkToFolder };
    struct Case {
        QString name;
        Kind kind;
        bool removed;
    };
    // Twelve lowercase hex digits, the form that follows the process number. Cases below shorten
    // it, use capitals or append to it, and none of those may match.
    const QString hex = "0123456789ab";
    // Files match only under the ".fenwa-" prefix and folders only under the "fenwa_" ones, so
    // swapping the kind keeps an entry. The owner must be a plain positive number: 0, the
    // zero-padded 04194305 and 99999999999, which exceeds 32 bits, all leave their files in place.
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
    // The link targets live in a second folder, so a removal that followed a link would show as
    // the loss of keep.txt.
    QTemporaryDir work, elsewhere;
    const QString target = elsewhere.filePath("target");
    QDir().mkpath(target);
    test::writeAll(target + "/keep.txt", "keep");
    for (const Case& c : cases) {
        const QString path = work.filePath(c.name);
        switch (c.kind) {
            case file: test::writeAll(path, "x"); break;
            case folder:
                // The folder is given nested content, so removing it takes a recursive delete; a
                // plain rmdir would fail.
                QDir().mkpath(path + "/sub");
                test::writeAll(path + "/sub/out", "copy");
                break;
            case linkToFile: QFile::link(target + "/keep.txt", path); break;
            case linkToFolder: QFile::link(target, path); break;
        }
    }

    // The result holds bare entry names rather than full paths, which is why it can be compared
    // with the names in the cases.
    const QStringList removed = removeLeftoversOfEndedProcesses(work.path());
    for (const Case& c : cases) {
        EXPECT_EQ(removed.contains(c.name), c.removed) << c.name.toStdString();
        // exists() follows links and is false for a dangling one, so isSymLink() is asked too and
        // sees the link itself.
        EXPECT_EQ(QFileInfo(work.filePath(c.name)).exists() || QFileInfo(work.filePath(c.name)).isSymLink(), !c.removed)
            << c.name.toStdString();
    }
    EXPECT_EQ(test::readAll(target + "/keep.txt"), "keep");
    // A folder that does not exist is no error; there is simply nothing to remove.
    EXPECT_TRUE(removeLeftoversOfEndedProcesses(work.filePath("missing")).isEmpty());
}

TEST(OwnedFiles, EveryStagingFolderIsRecordedAndSweptOnceItsOwnerEnded) {
    test::AppDataHome home;
    QTemporaryDir work;
    const QString a = work.filePath("a"), b = work.filePath("b with space");
    QDir().mkpath(a);
    QDir().mkpath(b);
    // The returned path is not needed: asking for a staging name is what records the folder, and
    // no file has to be written.
    stagingPathFor(a + "/x.csv");
    stagingPathFor(a + "/y.csv");  // the same folder is recorded once
    stagingPathFor(b + "/z.zl");

    // This process's own list names both folders.
    const QString records = stagingRecordsFolder();
    EXPECT_EQ(records, home.appDir() + "/staging");
    const QStringList lists = QDir(records).entryList(QDir::Files);
    // Stops the test here on a mismatch, since the lines below index the first list.
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists[0].startsWith(kLive + "-")) << lists[0].toStdString();
    // Each path ends with a NUL byte, the one byte a path cannot contain, so spaces need no
    // quoting. The folders stand in the order of their first use, with a named once despite two
    // calls.
    EXPECT_EQ(test::readAll(records + "/" + lists[0]), QFile::encodeName(a) + '\0' + QFile::encodeName(b) + '\0');

    // An ended owner's list: its folders are swept and the list goes; a live owner's list stays.
    const QString hex = "0123456789ab";
    const QString elsewhere = work.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    // Both name forms must be recognised: with further text after the hex digits and with only an
    // extension. They are written in sorted order, as '-' comes before '.', to match the sorted
    // result below.
    const QStringList leftovers = {".fenwa-" + kEnded + "-" + hex + "-old form.csv", ".fenwa-" + kEnded + "-" + hex + ".csv"};
    for (const QString& name : leftovers) test::writeAll(elsewhere + "/" + name, "killed mid-write");
    test::writeAll(elsewhere + "/.fenwa-" + kLive + "-" + hex + ".csv", "in progress");
    test::writeAll(elsewhere + "/huge.csv", "the user's");
    // The first folder listed was never created; the sweep must pass over it and still reach the
    // second.
    test::writeAll(records + "/" + kEnded + "-" + hex + ".list",
                   QFile::encodeName(work.filePath("gone")) + '\0' + QFile::encodeName(elsewhere) + '\0');
    // A live owner's list names the same folder, which must neither stop the sweep nor cost that
    // list its file.
    const QString liveList = records + "/" + kLive + "-ffffffffffff.list";
    test::writeAll(liveList, QFile::encodeName(elsewhere) + '\0');

    QStringList removed = sweepRecordedStagingFolders();
    removed.sort();
    EXPECT_EQ(removed, leftovers);
    // The live owner's file and the user's file are what remains in the swept folder.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".fenwa-" + kLive + "-" + hex + ".csv", "huge.csv"}));
    EXPECT_FALSE(QFile::exists(records + "/" + kEnded + "-" + hex + ".list"));
    EXPECT_TRUE(QFile::exists(liveList));
    EXPECT_TRUE(QFile::exists(records + "/" + lists[0]));
}

}  // namespace
