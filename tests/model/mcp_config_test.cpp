/*
 * Checks how McpConfigWriter turns settings and the output folder into a small JSON file below the
 * home folder. The writer condenses its inputs into a signature text and skips the write when that
 * text equals the last one, so tests watch the signature, the file and the log lines together. The
 * fixture points HOME at a temporary folder and stores preferences before a container can load
 * them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "core/app_log.h"
#include "core/signal_wait.h"
#include "model/json_util.h"
#include "model/mcp_config.h"
#include "model/store_io.h"
#include "model_test_util.h"

using namespace fenwa;
using namespace fenwa::test;

namespace {

// An output folder that resolves only once the gate opens, after the writer's patience ran out.
class SlowOutputFolder : public OutputFolderNotifier {
public:
    explicit SlowOutputFolder(OnceGate& gate) : gate_(gate) {}

protected:
    QCoro::Task<QString> buildAsync() override {
        // The waiting task is held in a local, so it lives in this coroutine's frame until the
        // gate opens.
        QCoro::Task<bool> opened = gate_.wait();
        co_await opened;
        co_return QStringLiteral("/late");
    }

private:
    // Held by reference, so the gate has to be declared before the container that owns this
    // notifier and thus outlive it.
    OnceGate& gate_;
};

class McpConfigTest : public AppDirTest {
protected:
    // The base set-up runs first because appFile() needs its data folder. The old HOME is kept so
    // that TearDown can restore it, even after a test has unset it.
    void SetUp() override {
        AppDirTest::SetUp();
        previousHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
        setAppLogHook([this](const QString& line) { logs_ << line; });
        writeAll(appFile(QStringLiteral("fenwa_preferences.json")), R"({"fenwa_output_path":"/srv/out"})");
    }
    void TearDown() override {
        // The hook captures this fixture, so it is removed before the fixture is destroyed.
        setAppLogHook({});
        qputenv("HOME", previousHome_);
        AppDirTest::TearDown();
    }
    QString mcpPath() const { return QDir(home_.path()).filePath(QStringLiteral(".fenwa/mcp_config.json")); }
    // Syncs and waits until the writer has taken the signature and its write has landed.
    void syncAndWait(McpConfigWriter& writer, const QString& signature) {
        writer.syncMcpConfig();
        // The signature can be taken before the file is written, hence the second wait below. A
        // failed ASSERT leaves this helper but not the calling test.
        ASSERT_TRUE(waitUntil([&] { return writer.lastSignature() == signature; }));
        EXPECT_TRUE(waitForStoreWrites(5000));
    }
    QTemporaryDir home_;
    QByteArray previousHome_;
    QStringList logs_;
};

}  // namespace

TEST_F(McpConfigTest, FirstSyncWritesTheFileAsPythonWouldAndEqualContentIsNotRewritten) {
    ProviderContainer c;
    McpConfigWriter writer(c);
    // Syncing before the stored preferences are loaded could produce a signature without /srv/out.
    runTask(c.notifier(appSettingsProvider).whenLoaded());
    syncAndWait(writer, QStringLiteral("true|true|null|/srv/out"));
    const QByteArray expected = python(QStringLiteral(R"PY(
import json, sys
d = {"schema_version": 1, "mcp_feature_enabled": True, "default_cloud_provider": None, "output_path": "/srv/out",
     "app_support_path": %1}
sys.stdout.write(json.dumps(d, separators=(",", ":")))
)PY").arg(QStringLiteral("'") + appDir() + QStringLiteral("'")));
    // A byte comparison also fixes the key order and the compact separators, not just the values.
    EXPECT_EQ(readAll(mcpPath()), expected);
    EXPECT_EQ(writer.lastSignature(), QStringLiteral("true|true|null|/srv/out"));

    // From here a settings change reaches the writer without a call to syncMcpConfig().
    auto sub = writer.listenToSettings();
    runTask(c.notifier(appSettingsProvider).setDefaultCloud(CloudProviderType::azure));
    ASSERT_TRUE(waitUntil([&] { return readAll(mcpPath()).contains("\"azure\""); }));
    EXPECT_EQ(parseJson(readAll(mcpPath()))["default_cloud_provider"], "azure");
    // The same provider again: same signature, the file is left alone.
    writeAll(mcpPath(), "untouched");
    runTask(c.notifier(appSettingsProvider).setDefaultCloud(CloudProviderType::azure));
    EXPECT_TRUE(waitForStoreWrites(5000));  // a write would have been handed to the store by now
    EXPECT_EQ(readAll(mcpPath()), "untouched");
    // A new writer (the next start) rewrites it.
    McpConfigWriter next(c);
    // The remembered signature belongs to one writer object, so a fresh one writes even though the
    // settings are unchanged.
    syncAndWait(next, QStringLiteral("true|true|azure|/srv/out"));
    EXPECT_EQ(parseJson(readAll(mcpPath()))["output_path"], "/srv/out");
}

TEST_F(McpConfigTest, UnresolvedOutputFolderGivesAnEmptyPathAfterTwoSeconds) {
    OnceGate gate;
    ProviderContainer c({overrideWith(outputFolderProvider, [&gate] { return std::make_unique<SlowOutputFolder>(gate); })});
    McpConfigWriter writer(c);
    QElapsedTimer clock;
    clock.start();
    runTask(writer.write(AppSettings{}));
    // The lower bound shows that the writer really waited for the folder, the upper one that it
    // gave up while the gate was still closed.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(writer.lastSignature(), QStringLiteral("true|true|null|"));
    EXPECT_EQ(parseJson(readAll(mcpPath()))["output_path"], "");
    // The folder's build ends before the container goes, so no frame is left waiting.
    gate.open();
    runTask(c.notifier(outputFolderProvider).ready());
    EXPECT_EQ(c.read(outputFolderProvider).valueOr({}), QStringLiteral("/late"));
}

TEST_F(McpConfigTest, UnwritableFolderLogsOncePerSignature) {
    // A plain file named .fenwa prevents the folder of that name from being created, so the write
    // fails.
    writeAll(QDir(home_.path()).filePath(QStringLiteral(".fenwa")), "a file in the way");
    ProviderContainer c;
    McpConfigWriter writer(c);
    runTask(writer.write(AppSettings{}));
    runTask(writer.write(AppSettings{}));
    // The second identical write adds no line, so the signature is remembered even when its write
    // failed. Different settings below give a new signature and a new attempt.
    ASSERT_EQ(logs_.size(), 1);
    EXPECT_TRUE(logs_[0].startsWith(QStringLiteral("[MCP] Config write failed: "))) << logs_[0].toStdString();
    runTask(writer.write(AppSettings{false, CloudProviderType::s3}));
    EXPECT_EQ(logs_.size(), 2);
}

TEST_F(McpConfigTest, NoHomeFolderSkipsTheWrite) {
    // Unset after SetUp stored the old value, so other tests get their HOME back.
    qunsetenv("HOME");
    EXPECT_FALSE(mcpConfigFile().has_value());
    ProviderContainer c;
    McpConfigWriter writer(c);
    runTask(writer.write(AppSettings{}));
    ASSERT_EQ(logs_.size(), 1);
    EXPECT_EQ(logs_[0], QStringLiteral("[MCP] Config write skipped: no home folder is known"));
    EXPECT_FALSE(QFile::exists(QStringLiteral(".fenwa/mcp_config.json")));  // nothing relative to the working folder
}
