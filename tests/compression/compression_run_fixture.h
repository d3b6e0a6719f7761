#pragma once
// A root container for compression runs: a private application-support folder (profiles,
// activity log, preferences), an input folder, an output folder the run writes into, and TMPDIR
// pointing at a private folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

#include "model/active_operation.h"
#include "app_data_home.h"
#include "await.h"
#include "compression/compression_notifier.h"
#include "core/pending_writes.h"
#include "model/activity_log_notifier.h"
#include "model/settings_notifiers.h"
#include "test_support.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace fenwa::test {

// The output folder, fixed for the test (no preferences are read).
class FixedOutputFolder : public OutputFolderNotifier {
public:
    explicit FixedOutputFolder(QString folder) : folder_(std::move(folder)) {}

protected:
    QCoro::Task<QString> buildAsync() override { co_return folder_; }

private:
    QString folder_;
};

class CompressionRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        for (const char* sub : {"in", "out", "tmp"}) QDir(work_.path()).mkdir(sub);
        previousTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(path("tmp")));
        const QString out = path("out");
        std::vector<Override> overrides = moreOverrides();
        overrides.push_back(overrideWith(outputFolderProvider, [out] { return std::make_unique<FixedOutputFolder>(out); }));
        container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    }
    // Overrides of a derived fixture for the root container.
    virtual std::vector<Override> moreOverrides() { return {}; }
    void TearDown() override {
        container_.reset();
        qputenv("TMPDIR", previousTmp_);
    }

    QString path(const QString& name) const { return work_.filePath(name); }
    QString profilesFolder() const { return dataHome_.appDir() + "/profiles"; }
    QString in(const QString& name) const { return path("in/" + name); }
    QString out(const QString& name) const { return path("out/" + name); }
    ProviderContainer& c() { return *container_; }
    CompressionNotifier& run() { return c().notifier(compressionProvider); }
    const CompressionState& state() { return c().read(compressionProvider); }

    void select(const QString& file) { runTask(run().selectFile(file)); }
    void compressOrDecompress() { runTask(run().runCompression()); }
    // Every entry of a folder, hidden ones included.
    QStringList entries(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The activity log, once `expected` records are there (for none, once the store is idle): the
    // runs add their records without waiting for them.
    ActivityList records(size_t expected) { return records(c(), expected); }
    static ActivityList records(ProviderContainer& container, size_t expected) {
        auto& log = container.notifier(activityLogProvider);
        runTask(log.ready());
        if (expected == 0) waitUntil([] { return PendingWrites::pending() == 0; });
        waitUntil([&] { return log.state().valueOr({}).size() >= expected; });
        return log.state().valueOr({});
    }

    QTemporaryDir work_;
    test::AppDataHome dataHome_;
    QByteArray previousTmp_;
    std::unique_ptr<ProviderContainer> container_;
};

// Table-like CSV text of about `rows` lines.
inline QByteArray csvRows(int rows) {
    QByteArray b = "id,city,temp,note\n";
    for (int i = 0; i < rows; ++i)
        b += QByteArray::number(i) + ",city" + QByteArray::number(i % 40) + "," + QByteArray::number(i % 35) +
             ".5,row " + QByteArray::number(qint64(i) * 7919 % 1000) + "\n";
    return b;
}

}  // namespace fenwa::test
