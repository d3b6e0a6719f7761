#pragma once

// A private application-data home (XDG_DATA_HOME) for one test: a fresh temporary folder while the
// object lives, the previous value afterwards.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/pending_writes.h"
#include "test_support.h"

namespace fenwa::test {

class AppDataHome {
public:
    AppDataHome() : previous_(qgetenv("XDG_DATA_HOME")) {
        EXPECT_TRUE(dir_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()));
    }
    ~AppDataHome() {
        if (previous_.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", previous_);
    }
    AppDataHome(const AppDataHome&) = delete;
    AppDataHome& operator=(const AppDataHome&) = delete;

    QString path() const { return dir_.path(); }
    // The application's own folder inside it.
    QString appDir() const { return QDir(dir_.path()).filePath(QStringLiteral("fenwa")); }
    // A file of the application's folder (the folder is made).
    QString appFile(const QString& name) const {
        QDir().mkpath(appDir());
        return QDir(appDir()).filePath(name);
    }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

// A test with its own application-data home; the store's pending writes finish before it goes.
class AppDirTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir(dataHome_.path()).exists()); }
    void TearDown() override { waitUntil([] { return PendingWrites::pending() == 0; }); }
    QString appDir() const { return dataHome_.appDir(); }
    QString appFile(const QString& name) const { return dataHome_.appFile(name); }
    AppDataHome dataHome_;
};

}  // namespace fenwa::test
