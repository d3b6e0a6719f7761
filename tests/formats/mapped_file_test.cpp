/*
 * Maps files written into a temporary directory and checks what can be read through the mapping
 * when its pages are dropped, when the file is empty or absent, and when it shrinks on disk.
 * Reading bytes() raises nothing by itself; requireWhole() is the call that reports a cut, so each
 * test reads first and checks afterwards.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "conversion_test_util.h"
#include "formats/mapped_file.h"

using namespace fenwa;

namespace {

QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath("mapped.bin");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // The QFile goes out of scope here, which flushes and closes it before the caller maps the
    // path.
    return path;
}

}  // namespace

TEST(MappedFile, ReadsTheSameAfterItsPagesAreReleased) {
    QTemporaryDir dir;
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i) bytes += char('a' + i % 26);
    const MappedFile file(writeFile(dir, bytes));
    ASSERT_EQ(file.bytes().size(), std::size_t(bytes.size()));
    EXPECT_EQ(file.bytes()[70000], bytes[70000]);
    const_cast<MappedFile&>(file).release();
    EXPECT_EQ(std::string(file.bytes()), bytes.toStdString());
    file.requireWhole();

    EXPECT_TRUE(MappedFile(writeFile(dir, {})).bytes().empty());
    EXPECT_EQ(test::errorOf([&] { MappedFile(dir.filePath("missing.bin")); }).left(22), "PathNotFoundException:");
}

// Another program cutting the file short must not stop the process: the cut reads as zeros and the
// next check fails with a sentence.
TEST(MappedFile, AFileCutShortWhileMappedFailsWithASentence) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, QByteArray(256 * 1024, 'x'));
    const MappedFile file(path);
    EXPECT_EQ(file.bytes()[200000], 'x');
    // Offset 100 lies inside the 4096 bytes that stay, offset 200000 in the part cut away.
    ASSERT_TRUE(QFile::resize(path, 4096));
    EXPECT_EQ(file.bytes()[100], 'x');
    EXPECT_EQ(file.bytes()[200000], '\0');
    EXPECT_EQ(test::errorOf([&] { file.requireWhole(); }),
              "FileSystemException: The file was cut short while it was being read, path = '" + path + "'");
}
