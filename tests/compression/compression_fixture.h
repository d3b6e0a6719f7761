#pragma once
// Shared helpers of the compression tests: the real bridge beside the test executable, a private
// temporary folder (TMPDIR points into it, so leftovers are visible), and awaiting tasks.

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <sys/mount.h>

#include <exception>
#include <functional>
#include <optional>

#include "await.h"
#include "core/errors.h"
#include "test_support.h"

namespace fenwa::test {

inline QString bridgePath() { return buildDir() + QStringLiteral("/libfenwa_bridge.so"); }

// The error an action raises, as E (fails the test when none or another type is raised).
template <class E, class F>
std::optional<E> thrown(F&& action) {
    try {
        action();
    } catch (const E& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << errorText(e).toStdString();
        return std::nullopt;
    }
    ADD_FAILURE() << "nothing was raised";
    return std::nullopt;
}

// A small tmpfs mounted over an existing folder for the object's lifetime, where the process may
// mount (root in a container or CI image); mounted() says whether it is.
class SmallTmpfs {
public:
    SmallTmpfs(const QString& folder, const char* size) : folder_(QFile::encodeName(folder)) {
        const QByteArray options = QByteArray("size=") + size;
        mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(folder_.constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    QByteArray folder_;
    bool mounted_ = false;
};

// A private work folder; TMPDIR points at its "tmp" subfolder for the test's duration.
class CompressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        previousTmp_ = qgetenv("TMPDIR");
        QDir(work_.path()).mkdir(QStringLiteral("tmp"));
        qputenv("TMPDIR", QFile::encodeName(tmp()));
    }
    void TearDown() override { qputenv("TMPDIR", previousTmp_); }

    QString path(const QString& name) const { return work_.filePath(name); }
    QString tmp() const { return work_.filePath(QStringLiteral("tmp")); }
    // Whatever is left in the private temporary folder.
    QStringList leftovers() const { return QDir(tmp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }
    // A file of `size` bytes that takes no disk space (zeros).
    QString sparseFile(const QString& name, qint64 size) const {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return f.fileName();
    }

private:
    QTemporaryDir work_;
    QByteArray previousTmp_;
};

}  // namespace fenwa::test
