#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "core/errors.h"
#include "core/list_model.h"
#include "core/local_notifier.h"
#include "core/operation_lease.h"
#include "core/owned_files.h"
#include "core/run_guard.h"
#include "core/staged_output.h"
#include "test_support.h"

using namespace fenwa;

namespace {

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(OperationLease, ReleasesOnceOnEveryWayOut) {
    int clears = 0;
    {
        OperationLease lease([&] { ++clears; });
        EXPECT_TRUE(lease.held());
        OperationLease moved = std::move(lease);
        EXPECT_FALSE(lease.held());
        moved.release();
        moved.release();
    }
    EXPECT_EQ(clears, 1);
    try {
        OperationLease lease([&] { ++clears; });
        throw Exception("fails");
    } catch (const Exception&) {
    }
    EXPECT_EQ(clears, 2);
    OperationLease replaced([&] { ++clears; });
    replaced = OperationLease([&] { clears += 10; });  // the replaced one is released
    EXPECT_EQ(clears, 3);
}

TEST(RunGuard, LiveWhileOwnerExistsAndRunIsNewest) {
    auto owner = std::make_unique<QObject>();
    RunCounter runs;
    int clears = 0;
    auto lease = [&] { return OperationLease([&] { ++clears; }); };

    {
        RunGuard run = runs.begin(owner.get(), lease());
        const RunCheck check = run.check();
        EXPECT_TRUE(run);
        EXPECT_TRUE(check);
        EXPECT_EQ(clears, 0);
    }  // a live run that ends releases its lease
    EXPECT_EQ(clears, 1);

    {
        RunGuard older = runs.begin(owner.get(), lease());
        RunGuard newer = runs.begin(owner.get());  // the older run is stale: its lease goes at once
        EXPECT_FALSE(older);
        EXPECT_TRUE(newer);
        EXPECT_EQ(clears, 2);
    }
    EXPECT_EQ(clears, 2);  // the stale run ending releases nothing more

    {
        RunGuard run = runs.begin(owner.get(), lease());
        OperationLease handed = runs.invalidate();  // a reset: the caller decides when it clears
        EXPECT_FALSE(run);
        EXPECT_EQ(clears, 2);
        handed.release();
        EXPECT_EQ(clears, 3);
    }

    {
        RunGuard run = runs.begin(owner.get(), lease());
        RunGuard joined = runs.join(owner.get());
        EXPECT_TRUE(joined);
    }  // the joined guard ends nothing; the run's own guard does
    EXPECT_EQ(clears, 4);

    // The owner destroyed while the run waits: the guard is false and touches nothing of it.
    auto counter = std::make_unique<RunCounter>();
    RunGuard orphan = counter->begin(owner.get(), lease());
    const RunCheck check = orphan.check();
    owner.reset();
    EXPECT_FALSE(orphan);
    EXPECT_FALSE(check);
    counter.reset();
    EXPECT_EQ(clears, 5);  // the counter went with its owner, and its lease with it
}

TEST(StagedOutput, RemovedUnlessLanded) {
    QTemporaryDir dir;
    const QString output = dir.filePath("report.csv.zl");
    QString staged;
    {
        StagedOutput out(output);
        staged = out.path();
        EXPECT_EQ(QFileInfo(staged).absolutePath(), QFileInfo(output).absolutePath());
        EXPECT_TRUE(QFileInfo(staged).fileName().startsWith(".fenwa-"));
        EXPECT_TRUE(staged.endsWith("-report.csv.zl"));
        test::writeAll(staged, "partial");
    }
    EXPECT_EQ(filesIn(dir.path()), QStringList{});

    test::writeAll(output, "old");
    {
        StagedOutput out(output);
        EXPECT_NE(out.path(), staged);  // a new hidden name for every run
        test::writeAll(out.path(), "new");
        out.land();
        EXPECT_TRUE(out.landed());
    }
    EXPECT_EQ(test::readAll(output), "new");
    EXPECT_EQ(filesIn(dir.path()), QStringList{"report.csv.zl"});

    // A folder in the output's place cannot be replaced: the error names the output, nothing stays.
    const QString blocked = dir.filePath("blocked");
    QDir().mkpath(blocked + "/inside");
    StagedOutput out(blocked);
    test::writeAll(out.path(), "x");
    try {
        out.land();
        FAIL() << "landed over a folder";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith("Cannot write " + blocked + ": ")) << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(out.path()));
}

TEST(StagedOutput, TakesAServicesStagedFileAndHandsItOver) {
    QTemporaryDir dir;
    const QString output = dir.filePath("a.csv.zl");
    const QString first = stagingPathFor(output);
    test::writeAll(first, "unproven");
    { StagedOutput taken(output, first); }  // dropped: the service's file goes too
    EXPECT_EQ(filesIn(dir.path()), QStringList{});

    const QString second = stagingPathFor(output);
    test::writeAll(second, "to prove");
    {
        StagedOutput taken(output, second);
        taken.handOver();  // the proof lands or removes it from here on
    }
    EXPECT_EQ(test::readAll(second), "to prove");
}

namespace {

struct Pick {
    QStringList files;
    bool busy = false;
    bool operator==(const Pick&) const = default;
};

class PickSession : public LocalNotifier<Pick> {
public:
    explicit PickSession(QObject* parent = nullptr) : LocalNotifier({{"a"}, false}, parent) {}
    void add(const QString& f) {
        Pick next = state();
        next.files << f;
        setState(std::move(next));
    }
};

}  // namespace

TEST(LocalNotifier, PublishesWholeStatesToWatchersOfItsOwner) {
    QObject dialog;
    auto* session = new PickSession(&dialog);
    EXPECT_EQ(session->state(), (Pick{{"a"}, false}));
    std::vector<QStringList> seen;
    auto view = std::make_unique<QObject>();
    watch(view.get(), *session, [&](const Pick& p) { seen.push_back(p.files); });
    session->add("b");
    EXPECT_EQ(session->previousState().files, QStringList{"a"});
    view.reset();  // the watch ends with its context
    session->add("c");
    EXPECT_EQ(seen, (std::vector<QStringList>{{"a"}, {"a", "b"}}));
    EXPECT_EQ(session->state().files, (QStringList{"a", "b", "c"}));
}

namespace {

struct Item {
    QString id;
    int size = 0;
    bool operator==(const Item&) const = default;
};

class ItemsNotifier : public LocalNotifier<std::vector<Item>> {
public:
    using LocalNotifier::LocalNotifier;
    void set(std::vector<Item> items) { setState(std::move(items)); }
};

QStringList idsOf(const std::vector<Item>& items) {
    QStringList ids;
    for (const Item& i : items) ids << i.id;
    return ids;
}

}  // namespace

TEST(StateListModel, StatesBecomeRowDiffs) {
    ItemsNotifier items({{"a", 1}, {"b", 2}, {"c", 3}});
    StateListModel<std::vector<Item>, Item> model(
        items, [](const std::vector<Item>& s) { return s; }, [](const Item& i) { return i.id; },
        [](const Item& i, int role) { return role == Qt::DisplayRole ? QVariant(i.size) : QVariant(); });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const auto range = [](const QList<QVariant>& signal) { return std::pair{signal[1].toInt(), signal[2].toInt()}; };

    struct Case {
        const char* what;
        std::vector<Item> next;
        std::vector<std::pair<int, int>> inserts, removes;
        std::vector<int> changes;
        bool resets = false;
    };
    const Case cases[] = {
        {"append two", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}, {{3, 4}}, {}, {}},
        {"one row changes", {{"a", 1}, {"b", 20}, {"c", 3}, {"d", 4}, {"e", 5}}, {}, {}, {1}},
        {"two ranges go", {{"b", 20}, {"c", 3}}, {}, {{3, 4}, {0, 0}}, {}},
        {"insert between, change another", {{"b", 21}, {"x", 9}, {"c", 3}}, {{1, 1}}, {}, {0}},
        {"one goes, the rest reorder", {{"c", 3}, {"b", 21}}, {}, {{1, 1}}, {}, true},
        {"empty", {}, {}, {{0, 1}}, {}},
        {"from empty", {{"z", 1}}, {{0, 0}}, {}, {}},
    };
    for (const Case& c : cases) {
        inserted.clear();
        removed.clear();
        changed.clear();
        reset.clear();
        items.set(c.next);
        EXPECT_EQ(idsOf(model.rows()), idsOf(c.next)) << c.what;
        EXPECT_EQ(model.rows(), c.next) << c.what;
        std::vector<std::pair<int, int>> ins, rem;
        std::vector<int> chg;
        for (const auto& s : inserted) ins.push_back(range(s));
        for (const auto& s : removed) rem.push_back(range(s));
        for (const auto& s : changed) chg.push_back(s[0].toModelIndex().row());
        EXPECT_EQ(ins, c.inserts) << c.what;
        EXPECT_EQ(rem, c.removes) << c.what;
        EXPECT_EQ(chg, c.changes) << c.what;
        EXPECT_EQ(reset.size(), c.resets ? 1 : 0) << c.what;
    }
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toInt(), 1);
}
