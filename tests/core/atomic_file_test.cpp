#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/atomic_file.h"

using namespace fenwa;

namespace {
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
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
    EXPECT_EQ(file.written(), qint64(5 + big.size()));
    file.commit();
    EXPECT_EQ(readAll(path), QByteArray("head,") + QByteArray::fromStdString(big));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out.csv")});
}

TEST(AtomicFile, FailuresNameTheStepThePathAndTheReason) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/out.csv"));
    try {
        writeFileAtomically(path, QByteArray("x"));
        ADD_FAILURE() << "no error";
    } catch (const AtomicFileError& e) {
        EXPECT_FALSE(e.reason().isEmpty());
        EXPECT_EQ(e.toString(),
                  QStringLiteral("FileSystemException: Cannot open file (") + e.reason() + QStringLiteral("), path = '") +
                      path + QLatin1Char('\''));
    }
    EXPECT_FALSE(QFile::exists(path));
}
