/*
 * Checks writing a file through a temporary sibling that takes the target's place on commit. Each
 * test works in its own temporary folder and judges the result from outside, by reading the target
 * back and listing the folder, so a stray staging file shows up as an extra entry. The tests cover
 * an abandoned write, a parent folder that does not exist, names at the length limit, and the mode
 * and symbolic link of a replaced file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "app_data_home.h"
#include "core/atomic_file.h"
#include "core/owned_files.h"

using namespace fenwa;

namespace {
// A file that cannot be opened yields a marker, so a comparison can tell an absent file from an
// empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// Staging names begin with a dot, so without QDir::Hidden a leftover would go unseen.
QStringList entries(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }
}  // namespace

TEST(AtomicFile, ReplacesOnlyOnCommitAndLeavesNothingBehindOtherwise) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    writeFileAtomically(path, QByteArray("old"));
    ASSERT_EQ(readAll(path), "old");

    {  // given up half-way: the previous file stays whole, no temporary file is left
        AtomicFile file(path);
        file.write(std::string_view("new, half"));
        EXPECT_EQ(readAll(path), "old");
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out.csv")});

    AtomicFile file(path);
    const std::string big(3 * 1024 * 1024 + 5, 'x');
    file.write(std::string_view("head,"));
    file.write(big);
    // 3 * 1024 * 1024 + 5 is 3145733 bytes, and the five of "head," bring the count to 3145738.
    EXPECT_EQ(file.written(), qint64(5 + big.size()));
    file.commit();
    EXPECT_EQ(readAll(path), QByteArray("head,") + QByteArray::fromStdString(big));
    // The object is still in scope, so the staging file must be gone through commit() itself, not
    // through the destructor.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out.csv")});
}

TEST(AtomicFile, FailuresNameTheStepThePathAndTheReason) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/out.csv"));
    try {
        writeFileAtomically(path, QByteArray("x"));
        // Reached only when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "no error";
    } catch (const AtomicFileError& e) {
        EXPECT_FALSE(e.reason().isEmpty());
        EXPECT_EQ(e.toString(),
                  QStringLiteral("FileSystemException: Cannot open file (") + e.reason() + QStringLiteral("), path = '") +
                      path + QLatin1Char('\''));
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(AtomicFile, WritesAnyNameTheFolderTakesAndStagesUnderAnOwnerStampedName) {
    test::AppDataHome home;
    QTemporaryDir dir;
    // 255 bytes, the longest a folder takes: a suffix added to the final name would not fit.
    const QString longest = dir.filePath(QString(251, QLatin1Char('n')) + QStringLiteral(".csv"));
    writeFileAtomically(longest, QByteArray("a,b\n"));
    EXPECT_EQ(readAll(longest), "a,b\n");

    // While open, the bytes wait under a hidden name of this process beside the target.
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    AtomicFile file(path);
    file.write(std::string_view("x"));
    const QStringList staged = entries(dir.path()).filter(QStringLiteral(".fenwa-"));
    ASSERT_EQ(staged.size(), 1);
    EXPECT_EQ(leftoverOwner(staged[0]), ::getpid());
    EXPECT_TRUE(staged[0].endsWith(QStringLiteral(".csv")));
    file.commit();
    EXPECT_EQ(entries(dir.path()).filter(QStringLiteral(".fenwa-")), QStringList{});
}

TEST(AtomicFile, KeepsTheReplacedFilesModeAndWritesThroughALink) {
    test::AppDataHome home;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.sh"));
    writeFileAtomically(path, QByteArray("old"));
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
    // umask of 022 the new file gets 0644.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~umask);  // a new file: 0666 less the umask

    // 0751 has execute bits, which a file created with 0666 cannot get, so finding it again proves
    // the mode was carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0751), 0);
    writeFileAtomically(path, QByteArray("new"));
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0751u);
    EXPECT_EQ(readAll(path), "new");

    const QString link = dir.filePath(QStringLiteral("link.sh"));
    ASSERT_TRUE(QFile::link(path, link));
    writeFileAtomically(link, QByteArray("through the link"));
    // A rename onto the link's own name would turn it into a regular file and leave script.sh
    // holding "new".
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(path), "through the link");
}
