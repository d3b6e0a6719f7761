// The watcher on real directories with real inotify, fed by the tools that put files there.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "automation/folder_watcher.h"
#include "await.h"
#include "core/errors.h"
#include "test_support.h"

namespace fenwa {
namespace {

using namespace std::chrono_literals;
using test::runProcess;
using test::runTask;
using test::waitUntil;
using test::writeAll;

struct Delivery {
    QStringList paths;
    qint64 atMs = 0;
    QList<qint64> sizes;
};

// A watcher on a fresh folder that records what it hands over and what goes wrong.
class Watched {
public:
    explicit Watched(QString dir, std::chrono::milliseconds debounce = 200ms,
                     std::optional<QSet<QString>> allowed = std::nullopt)
        : dir_(std::move(dir)) {
        clock_.start();
        watcher_ = std::make_unique<FolderWatcher>(
            dir_, debounce, std::move(allowed),
            [this](QStringList paths) -> QCoro::Task<void> {
                Delivery d{paths, clock_.elapsed(), {}};
                for (const QString& p : paths) d.sizes.append(QFileInfo(p).size());
                deliveries.append(d);
                co_return;
            },
            [this](std::exception_ptr error) { errors.append(errorText(error)); });
    }
    FolderWatcher& watcher() { return *watcher_; }
    const QString& dir() const { return dir_; }
    QString file(const QString& name) const { return dir_ + QLatin1Char('/') + name; }
    qint64 nowMs() const { return clock_.elapsed(); }
    QStringList deliveredNames() const {
        QStringList names;
        for (const Delivery& d : deliveries)
            for (const QString& p : d.paths) names.append(QFileInfo(p).fileName());
        return names;
    }
    bool waitForDeliveries(int count, int timeoutMs = 5000) {
        return waitUntil([&] { return deliveries.size() >= count; }, timeoutMs);
    }

    QList<Delivery> deliveries;
    QStringList errors;

private:
    QString dir_;
    QElapsedTimer clock_;
    std::unique_ptr<FolderWatcher> watcher_;
};

void run(const QString& shellCommand) {
    const test::ProcessResult r = runProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shellCommand});
    ASSERT_EQ(r.exitCode, 0) << shellCommand.toStdString() << ": " << r.err.toStdString();
}

QString quoted(const QString& path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

class FolderWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        QDir(root_.path()).mkpath(QStringLiteral("watch"));
        QDir(root_.path()).mkpath(QStringLiteral("elsewhere"));
        writeAll(source(), QByteArray(200000, 'x'));
    }
    QString watchDir() const { return root_.path() + QStringLiteral("/watch"); }
    QString elsewhere() const { return root_.path() + QStringLiteral("/elsewhere"); }
    QString source() const { return elsewhere() + QStringLiteral("/source.csv"); }
    QTemporaryDir root_;
};

// Each way a finished file lands in the folder is handed over once, whole, after the quiet period.
TEST_F(FolderWatcherTest, FilesThatArriveByEachToolAreDeliveredOnceAfterTheQuietPeriod) {
    QTemporaryDir otherFs(QStringLiteral("/dev/shm/fenwa_watch_test_XXXXXX"));
    ASSERT_TRUE(otherFs.isValid());
    writeAll(otherFs.path() + QStringLiteral("/far.csv"), QByteArray(300000, 'y'));

    Watched w(watchDir());
    writeAll(w.file(QStringLiteral("edited.csv")), "old\n");  // exists before the watch starts
    runTask(w.watcher().start());
    ASSERT_TRUE(w.watcher().active());

    struct Case {
        const char* name;
        QString command;
        qint64 size;
    };
    const QString dst = quoted(w.dir());
    const std::vector<Case> cases{
        {"copied.csv", "cp " + quoted(source()) + " " + dst + "/copied.csv", 200000},
        {"moved.csv", "cp " + quoted(source()) + " " + quoted(elsewhere() + "/m.csv") + " && mv " +
                          quoted(elsewhere() + "/m.csv") + " " + dst + "/moved.csv", 200000},
        {"far.csv", "mv " + quoted(otherFs.path() + "/far.csv") + " " + dst + "/far.csv", 300000},
        // rsync writes a hidden temporary name, then renames it
        {"synced.csv", "cp " + quoted(source()) + " " + dst + "/.synced.csv.Xa81Qz && mv " + dst +
                           "/.synced.csv.Xa81Qz " + dst + "/synced.csv", 200000},
        // an editor writes a new copy and renames it over the old file
        {"edited.csv", "printf 'new content\\n' > " + dst + "/.edited.csv.swp && mv " + dst + "/.edited.csv.swp " +
                           dst + "/edited.csv", 12},
        {"linked.csv", "ln " + quoted(source()) + " " + dst + "/linked.csv", 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = int(w.deliveries.size());
        const qint64 started = w.nowMs();
        run(c.command);
        ASSERT_TRUE(w.waitForDeliveries(before + 1));
        const Delivery& d = w.deliveries.last();
        EXPECT_EQ(d.paths, QStringList{w.file(QString::fromLatin1(c.name))});
        EXPECT_EQ(d.sizes, QList<qint64>{c.size});
        EXPECT_GE(d.atMs - started, 200);
    }
    // Nothing more comes later: each file was handed over exactly once.
    writeAll(w.file(QStringLiteral("last.csv")), "1\n");
    ASSERT_TRUE(w.waitForDeliveries(int(cases.size()) + 1));
    EXPECT_EQ(w.deliveredNames().count(QStringLiteral("copied.csv")), 1);
    EXPECT_EQ(w.deliveries.size(), qsizetype(cases.size()) + 1);
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(u'\n').toStdString();
}

// A writer that keeps the file open and writes slowly is not taken until it has finished, even
// when the maximum wait passes while it writes.
TEST_F(FolderWatcherTest, ASlowWriterIsTakenOnlyAfterItCloses) {
    writeAll(source(), QByteArray(2 * 1024 * 1024 + 512 * 1024, 'z'));
    Watched w(watchDir(), 150ms);  // the maximum wait (900 ms) passes while pv writes
    runTask(w.watcher().start());
    const qint64 started = w.nowMs();
    run("pv -q -L 1m " + quoted(source()) + " > " + quoted(w.file(QStringLiteral("slow.csv"))));
    const qint64 finished = w.nowMs();
    ASSERT_GE(finished - started, 2000);
    ASSERT_TRUE(w.waitForDeliveries(1));
    EXPECT_GE(w.deliveries[0].atMs, finished);
    EXPECT_EQ(w.deliveries[0].sizes, QList<qint64>{2 * 1024 * 1024 + 512 * 1024});
}

// Names that are never handed over, and the extension filter.
TEST_F(FolderWatcherTest, DropRulesAndExtensionFilter) {
    struct Case {
        std::optional<QSet<QString>> allowed;
        QStringList expected;
    };
    const QStringList names{".hidden.csv", "~$book.xlsx", "Thumbs.db", "desktop.ini", "movie.crdownload", "x.TMP",
                            "y.part",      "z.download",  "_notes.csv", "report.CSV", "data",       "other.json"};
    const std::vector<Case> cases{
        {QSet<QString>{".csv"}, {"report.CSV"}},
        {std::nullopt, {"report.CSV", "data", "other.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed ? "{.csv}" : "none");
        QTemporaryDir dir;
        Watched w(dir.path(), 150ms, c.allowed);
        runTask(w.watcher().start());
        for (const QString& n : names) writeAll(w.file(n), "a,b\n");
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        writeAll(w.file(QStringLiteral("sub/inner.csv")), "a\n");
        QDir(dir.path()).mkdir(QStringLiteral("_processed"));
        writeAll(w.file(QStringLiteral("_processed/done.csv")), "a\n");
        ASSERT_TRUE(QFile::link(source(), w.file(QStringLiteral("link.csv"))));
        // A pipe moved in: opening it would wait for a writer that never comes.
        run("mkfifo " + quoted(elsewhere() + "/pipe.csv") + " && mv " + quoted(elsewhere() + "/pipe.csv") + " " +
            quoted(w.file(QStringLiteral("pipe.csv"))));
        // Every file was there before the first quiet period ended, so this flush holds all that pass.
        ASSERT_TRUE(w.waitForDeliveries(1));
        QStringList got = w.deliveredNames();
        got.sort();
        QStringList want = c.expected;
        want.sort();
        EXPECT_EQ(got, want);
    }
}

// A file that goes away before the flush is dropped quietly; stop forgets what was pending.
TEST_F(FolderWatcherTest, DeletedAndPendingAtStopAreNeverDelivered) {
    Watched w(watchDir(), 300ms);
    runTask(w.watcher().start());
    writeAll(w.file(QStringLiteral("gone.csv")), "a\n");
    writeAll(w.file(QStringLiteral("kept.csv")), "a\n");
    ASSERT_TRUE(QFile::remove(w.file(QStringLiteral("gone.csv"))));
    ASSERT_TRUE(w.waitForDeliveries(1));
    EXPECT_EQ(w.deliveredNames(), QStringList{"kept.csv"});

    writeAll(w.file(QStringLiteral("late.csv")), "a\n");
    ASSERT_TRUE(waitUntil([&] { return w.watcher().pendingCount() == 1; }));
    EXPECT_EQ(w.watcher().pendingPaths(), QStringList{w.file(QStringLiteral("late.csv"))});
    runTask(w.watcher().stop());
    EXPECT_FALSE(w.watcher().active());
    EXPECT_FALSE(waitUntil([&] { return w.deliveries.size() > 1; }, 700));
    EXPECT_TRUE(w.errors.isEmpty());
}

// Files already in the folder are taken when offered, as arrivals would be; only those a
// notification would pass, and only while watching.
TEST_F(FolderWatcherTest, OfferedFilesAreTakenLikeArrivals) {
    for (const char* name : {"left.csv", "also.csv", ".hidden.csv", "other.json"}) writeAll(watchDir() + "/" + name, "a\n");
    run("mkfifo " + quoted(watchDir() + "/pipe.csv"));
    Watched w(watchDir(), 150ms, QSet<QString>{".csv"});
    w.watcher().offer({w.file("left.csv")});  // not watching yet: ignored
    runTask(w.watcher().start());
    const qint64 offered = w.nowMs();
    w.watcher().offer({w.file("left.csv"), w.file(".hidden.csv"), w.file("other.json"), w.file("pipe.csv"),
                       source(), w.file("missing.csv"), w.file("also.csv"), w.file("left.csv")});
    ASSERT_TRUE(w.waitForDeliveries(1));
    EXPECT_EQ(w.deliveries[0].paths, (QStringList{w.file("left.csv"), w.file("also.csv")}));
    EXPECT_GE(w.deliveries[0].atMs - offered, 150);
    EXPECT_FALSE(waitUntil([&] { return w.deliveries.size() > 1; }, 500));
}

// A missing folder at start, and a folder removed while it is watched.
TEST_F(FolderWatcherTest, AMissingOrVanishedFolderIsReported) {
    Watched missing(root_.path() + QStringLiteral("/nowhere"));
    runTask(missing.watcher().start());
    EXPECT_FALSE(missing.watcher().active());
    ASSERT_EQ(missing.errors.size(), 1);
    EXPECT_TRUE(missing.errors[0].contains(QStringLiteral("Watch directory does not exist")));
    EXPECT_TRUE(missing.errors[0].contains(root_.path() + QStringLiteral("/nowhere")));

    Watched w(watchDir());
    runTask(w.watcher().start());
    runTask(w.watcher().start());  // a second start changes nothing
    ASSERT_TRUE(w.watcher().active());
    ASSERT_TRUE(QDir(watchDir()).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return !w.errors.isEmpty(); }));
    EXPECT_FALSE(w.watcher().active());
    EXPECT_EQ(w.errors.size(), 1);
}

// A steady trickle is flushed at the latest six quiet periods after its first file.
TEST_F(FolderWatcherTest, ATrickleIsFlushedByTheMaximumWait) {
    Watched w(watchDir(), 200ms);
    runTask(w.watcher().start());
    const qint64 first = w.nowMs();
    int n = 0;
    while (w.deliveries.isEmpty() && n < 40) {
        writeAll(w.file(QStringLiteral("t%1.csv").arg(n++)), "a\n");
        QTest::qWait(150);  // a new file before the quiet period ends (a pause not stretched under a sanitizer)
    }
    ASSERT_FALSE(w.deliveries.isEmpty());
    EXPECT_GE(w.deliveries[0].atMs - first, 1200);
    EXPECT_LT(w.deliveries[0].atMs - first, 2500);
    EXPECT_GT(w.deliveries[0].paths.size(), 3);
}

}  // namespace
}  // namespace fenwa
