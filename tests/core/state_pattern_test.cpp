/*
 * Checks helpers that own something until it is released, then helpers that turn changes into
 * whole states. The first group counts lease callbacks and looks at files in temporary folders, so
 * a second release or a leftover file shows up. The second group builds records from macro field
 * lists, publishes them through notifiers and ends with a list model that turns successive states
 * into row signals. Much of the checking hangs on scope: inner blocks end guards and staged files
 * at a chosen point, and running totals carry over from block to block.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>
#include <type_traits>

#include "core/errors.h"
#include "core/list_model.h"
#include "core/local_notifier.h"
#include "core/operation_lease.h"
#include "core/owned_files.h"
#include "core/run_guard.h"
#include "core/atomic_file.h"
#include "core/staged_output.h"
#include "core/state_fields.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// Staged names start with a dot, so without QDir::Hidden a leftover staged file would go unseen.
// Sorting by name lets callers compare whole lists; subfolders are left out.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// The callback only adds to a counter, so a lease that ran it twice, or not at all, changes the
// total.
TEST(OperationLease, ReleasesOnceOnEveryWayOut) {
    int clears = 0;
    {
        OperationLease lease([&] { ++clears; });
        EXPECT_TRUE(lease.held());
        // The move takes the callback along. Two leases then leave this scope after two explicit
        // releases, and the total is still 1.
        OperationLease moved = std::move(lease);
        EXPECT_FALSE(lease.held());
        moved.release();
        moved.release();
    }
    EXPECT_EQ(clears, 1);
    try {
        OperationLease lease([&] { ++clears; });
        // Nothing calls release() here: stack unwinding destroys the lease before the handler
        // runs, which takes the count from 1 to 2.
        throw Exception("fails");
    } catch (const Exception&) {
    }
    EXPECT_EQ(clears, 2);
    OperationLease replaced([&] { ++clears; });
    // The two callbacks add different amounts to tell them apart: 2 becomes 3, so the old lease
    // ran and the new one, worth 10, is still held.
    replaced = OperationLease([&] { clears += 10; });  // the replaced one is released
    EXPECT_EQ(clears, 3);
}

// The counter decides which run is newest, the guard carries the answer into the waiting code, and
// the lease travels with the run. The total of clears grows through the blocks, so their order
// matters.
TEST(RunGuard, LiveWhileOwnerExistsAndRunIsNewest) {
    // Held by pointer so that the test can destroy the owner while a guard is still in scope.
    auto owner = std::make_unique<QObject>();
    RunCounter runs;
    int clears = 0;
    // Makes a fresh lease per call, worth one clear, so the total equals the number of leases
    // released so far.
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
        // This run brings no lease of its own, so the step from 1 to 2 can only come from the
        // older run, whose guard is still in scope.
        RunGuard newer = runs.begin(owner.get());  // the older run is stale: its lease goes at once
        EXPECT_FALSE(older);
        EXPECT_TRUE(newer);
        EXPECT_EQ(clears, 2);
    }
    EXPECT_EQ(clears, 2);  // the stale run ending releases nothing more

    {
        RunGuard run = runs.begin(owner.get(), lease());
        // Invalidating makes the run stale without clearing: the lease moves to the caller and the
        // count stays at 2 until handed.release(). The stale guard then ends with nothing left to
        // release.
        OperationLease handed = runs.invalidate();  // a reset: the caller decides when it clears
        EXPECT_FALSE(run);
        EXPECT_EQ(clears, 2);
        handed.release();
        EXPECT_EQ(clears, 3);
    }

    {
        RunGuard run = runs.begin(owner.get(), lease());
        // Joining starts no new run, so the first guard stays the newest. Locals go in reverse
        // order, the joined guard first, and the two together release one lease: 3 becomes 4.
        RunGuard joined = runs.join(owner.get());
        EXPECT_TRUE(joined);
    }  // the joined guard ends nothing; the run's own guard does
    EXPECT_EQ(clears, 4);

    // The owner destroyed while the run waits: the guard is false and touches nothing of it.
    auto counter = std::make_unique<RunCounter>();
    // The guard outlives both the owner and the counter, as a suspended coroutine's would, so
    // neither testing it nor ending it may read from them.
    RunGuard orphan = counter->begin(owner.get(), lease());
    const RunCheck check = orphan.check();
    owner.reset();
    EXPECT_FALSE(orphan);
    EXPECT_FALSE(check);
    counter.reset();
    EXPECT_EQ(clears, 5);  // the counter went with its owner, and its lease with it
}

// A staged file has two ends: land() puts it in the output's place, or the destructor deletes it.
// The folder listing after each block shows which one happened.
TEST(StagedOutput, RemovedUnlessLanded) {
    QTemporaryDir dir;
    const QString output = dir.filePath("report.csv.zl");
    QString staged;
    {
        StagedOutput out(output);
        staged = out.path();
        // The staged file sits in the output's own folder, which keeps both on one filesystem in
        // the usual case; a plain rename cannot cross filesystems.
        EXPECT_EQ(QFileInfo(staged).absolutePath(), QFileInfo(output).absolutePath());
        EXPECT_TRUE(QFileInfo(staged).fileName().startsWith(".fenwa-"));
        EXPECT_TRUE(staged.endsWith(".zl"));
        test::writeAll(staged, "partial");
    }
    EXPECT_EQ(filesIn(dir.path()), QStringList{});

    test::writeAll(output, "old");
    {
        StagedOutput out(output);
        // The variable still holds the first block's name, although that file is gone by now.
        EXPECT_NE(out.path(), staged);  // a new hidden name for every run
        test::writeAll(out.path(), "new");
        out.land();
        EXPECT_TRUE(out.landed());
    }
    EXPECT_EQ(test::readAll(output), "new");
    EXPECT_EQ(filesIn(dir.path()), QStringList{"report.csv.zl"});

    // A folder in the output's place cannot be replaced: the error names the output, nothing stays.
    const QString blocked = dir.filePath("blocked");
    // The subfolder keeps the blocked folder from being empty, so it could not be removed as a
    // plain empty folder could.
    QDir().mkpath(blocked + "/inside");
    StagedOutput out(blocked);
    test::writeAll(out.path(), "x");
    try {
        out.land();
        FAIL() << "landed over a folder";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith("Cannot write " + blocked + ": ")) << e.message().toStdString();
    }
    // Checked while the object is still in scope: the failed land() itself has removed the staged
    // file, not the destructor.
    EXPECT_FALSE(QFile::exists(out.path()));
}

// The errors are built by hand around the staged path; no file is written. Users know only the
// output's name, so the hidden one must not reach a message.
TEST(StagedOutput, FailuresNameTheOutputNeverTheStagedFile) {
    QTemporaryDir dir;
    StagedOutput out(dir.filePath("report.csv.zl"));
    const QString other = dir.filePath("input.csv");
    struct Case {
        std::exception_ptr error;
        QString text;
    };
    // The first three carry the staged path and expect the output's in its place. The
    // AtomicFileError text shows its reason but not the errno, which is why that number is checked
    // separately below.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(FileSystemException("Cannot open file", out.path(), ENOSPC)),
         "FileSystemException: Cannot open file, path = '" + out.output() +
             "' (OS Error: No space left on device, errno = 28)"},
        {std::make_exception_ptr(PathNotFoundException("Cannot open file", out.path(), ENOENT)),
         "PathNotFoundException: Cannot open file, path = '" + out.output() +
             "' (OS Error: No such file or directory, errno = 2)"},
        {std::make_exception_ptr(AtomicFileError("Cannot write file", "Disk quota exceeded", out.path(), EDQUOT)),
         "FileSystemException: Cannot write file (Disk quota exceeded), path = '" + out.output() + "'"},
        // about another file, or no file: unchanged
        {std::make_exception_ptr(FileSystemException("Cannot open file", other, ENOENT)),
         "FileSystemException: Cannot open file, path = '" + other + "' (OS Error: No such file or directory, errno = 2)"},
        {std::make_exception_ptr(Exception("bad frame")), "Exception: bad frame"},
    };
    for (const Case& c : cases) {
        const std::exception_ptr named = out.namingOutput(c.error);
        EXPECT_EQ(errorText(named), c.text);
        // Rethrowing reveals the dynamic type. A plain FileSystemException that came back as
        // PathNotFoundException would fail the prefix check, since its expected text starts
        // otherwise.
        try {  // the kind stays, so callers still tell a missing file apart
            std::rethrow_exception(named);
        } catch (const PathNotFoundException&) {
            EXPECT_TRUE(c.text.startsWith("PathNotFoundException"));
        } catch (const AtomicFileError& e) {
            EXPECT_EQ(e.reason(), "Disk quota exceeded");
            EXPECT_EQ(e.osErrno(), EDQUOT);
        } catch (...) {
        }
    }
}

// Given a second argument, the object adopts an existing staged file instead of choosing a name,
// and owns it from then on.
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
        // After the hand-over the destructor leaves the file alone. It keeps its staged name, and
        // whoever took it over must land or delete it.
        taken.handOver();  // the proof lands or removes it from here on
    }
    EXPECT_EQ(test::readAll(second), "to prove");
}

namespace {

// A field list receives four row macros and uses those it needs. Here that is F alone: type, name
// and an optional default.
#define TEST_PICK_FIELDS(F, C, J, K) \
    F(QStringList, files) \
    F(bool, busy, false)
struct Pick {
    FENWA_STATE_FIELDS(Pick, TEST_PICK_FIELDS)
    bool operator==(const Pick&) const = default;
};

class PickSession : public LocalNotifier<Pick> {
public:
    explicit PickSession(QObject* parent = nullptr) : LocalNotifier({.files = {"a"}}, parent) {}
    // A published field replaces the old value whole, so appending means building the longer list
    // from the current state first.
    void add(const QString& f) { publish({.files = state().files + QStringList{f}}); }
    void setBusy(bool busy) { publish({.busy = busy}); }
};

}  // namespace

TEST(LocalNotifier, PublishesWholeStatesToWatchersOfItsOwner) {
    QObject dialog;
    // The dialog is the QObject parent and deletes the session; a smart pointer here would delete
    // it a second time.
    auto* session = new PickSession(&dialog);
    EXPECT_EQ(session->state(), (Pick{{"a"}, false}));
    std::vector<Pick> seen;
    auto view = std::make_unique<QObject>();
    // The watcher is called at once with the current state, which is why seen starts with {"a"}
    // before anything is added.
    watch(view.get(), *session, [&](const Pick& p) { seen.push_back(p); });
    session->add("b");
    session->setBusy(true);  // a change of one field keeps the others
    // Only one step back is expected: the state after add("b"), not the initial one.
    EXPECT_EQ(session->previousState(), (Pick{{"a", "b"}, false}));
    view.reset();  // the watch ends with its context
    session->add("c");
    EXPECT_EQ(seen, (std::vector<Pick>{{{"a"}, false}, {{"a", "b"}, false}, {{"a", "b"}, true}}));
    EXPECT_EQ(session->state(), (Pick{{"a", "b", "c"}, true}));
}

namespace {

// Every kind of row: a kept id, plain fields with and without defaults, an optional that cannot be
// emptied, and two flags, one of which puts three fields back (two of them to defaults that are not
// zero).
#define TEST_UPLOAD_FIELDS(F, C, J, K) \
    K(QString, id, QStringLiteral("u1")) \
    F(QString, name) \
    F(int, attempts, 1) \
    F(std::optional<QString>, target) \
    C(std::optional<QString>, error, clearError) \
    C(std::optional<QString>, source, clearSource) \
    J(int, retries, clearSource, 3) \
    J(bool, counting, clearSource, true)
// The rows' order is also the order of positional initialisers, as used below: id, name, attempts,
// target, error, source, retries, counting. Moving a row changes what those values mean.
struct Upload {
    FENWA_STATE_FIELDS(Upload, TEST_UPLOAD_FIELDS)
    bool operator==(const Upload&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the record's namespace.
// Values are quoted and an absent one prints none, which keeps an empty string apart from no
// value.
void PrintTo(const Upload& u, std::ostream* out) {
    const auto text = [](const std::optional<QString>& v) { return v ? '"' + v->toStdString() + '"' : "none"; };
    *out << "{" << u.id.toStdString() << ", \"" << u.name.toStdString() << "\", " << u.attempts << ", "
         << text(u.target) << ", " << text(u.error) << ", " << text(u.source) << ", " << u.retries << ", "
         << u.counting << "}";
}

template <class T>
concept ChangesId = requires(T t) { t.id; };
// Checked at compile time: naming the id in a change set must not compile, so a copy keeps its
// identity.
static_assert(!ChangesId<Upload::Changes>, "a kept field is not in Changes");
// With a single optional, nullopt can only mean "not given". Emptying such a field therefore takes
// a clear flag, as error and source have.
static_assert(std::is_same_v<decltype(Upload::Changes::target), std::optional<QString>>,
              "an optional field changes by its own type");
// A user-declared constructor would break the designated and positional initialisers used with
// these records.
static_assert(std::is_aggregate_v<Upload>, "records stay aggregates");

}  // namespace

TEST(StateFields, CopyWithSetsWhatIsGivenAndFlagsPutBackDefaults) {
    const Upload fresh;
    EXPECT_EQ(fresh, (Upload{"u1", "", 1, std::nullopt, std::nullopt, std::nullopt, 3, true}));
    // Differs from the defaults in every field, so a field wrongly reset or dropped by copyWith
    // shows in the comparison.
    const Upload busy{"u7", "report", 4, "bucket/a", "HTTP 500", "/in/a.csv", 0, false};
    struct Case {
        const char* what;
        Upload::Changes changes;
        Upload expected;
    };
    // In the clearSource case retries is given as 9 and counting as false, yet they end at 3 and
    // true, their declared defaults, while attempts stays 4 because it does not join the flag. An
    // empty name counts as given, since only an absent value means "keep".
    const Case cases[] = {
        {"nothing given", {}, busy},
        {"values given",
         {.name = QString("other"), .attempts = 5, .target = QString("bucket/b"), .retries = 2},
         {"u7", "other", 5, "bucket/b", "HTTP 500", "/in/a.csv", 2, false}},
        {"an emptied value stays a value", {.name = QString()}, {"u7", "", 4, "bucket/a", "HTTP 500", "/in/a.csv", 0, false}},
        {"a flag empties its field", {.clearError = true}, {"u7", "report", 4, "bucket/a", std::nullopt, "/in/a.csv", 0, false}},
        {"a flag wins over a value", {.error = QString("HTTP 403"), .clearError = true},
         {"u7", "report", 4, "bucket/a", std::nullopt, "/in/a.csv", 0, false}},
        {"a flag puts back the fields that join it, to their defaults",
         {.source = QString("/in/b.csv"), .retries = 9, .counting = false, .clearSource = true},
         {"u7", "report", 4, "bucket/a", "HTTP 500", std::nullopt, 3, true}},
        {"an optional value replaces another", {.error = QString("HTTP 403"), .source = QString("/in/b.csv")},
         {"u7", "report", 4, "bucket/a", "HTTP 403", "/in/b.csv", 0, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(busy.copyWith(c.changes), c.expected) << c.what;
}

namespace {

// The id says which row it is; the size is its content. The same id with another size is a changed
// row, not a removal and an insertion.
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
    // The three functions give the rows of a state, the id that matches rows between states, and a
    // row's data for a role.
    StateListModel<std::vector<Item>, Item> model(
        items, [](const std::vector<Item>& s) { return s; }, [](const Item& i) { return i.id; },
        [](const Item& i, int role) { return role == Qt::DisplayRole ? QVariant(i.size) : QVariant(); });
    // Watches the model's signals throughout and aborts on the first inconsistent one, such as a
    // row count that does not match an announced insertion.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spies attach after the model took its first three rows, so that filling is not counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Row signals carry the parent, the first row and the last row, both inclusive: two rows
    // appended to three give {3, 4}.
    const auto range = [](const QList<QVariant>& signal) { return std::pair{signal[1].toInt(), signal[2].toInt()}; };

    struct Case {
        const char* what;
        std::vector<Item> next;
        std::vector<std::pair<int, int>> inserts, removes;
        std::vector<int> changes;
        bool resets = false;
    };
    // Every case starts from the state the one before it left, so they cannot be reordered. Going
    // from a,b,c,d,e to b,c removes rows 3 to 4 before row 0: working from the end keeps the
    // earlier row numbers valid. When b,x,c becomes c,b, x is removed as a row and the changed
    // order of the rest is then announced as a reset.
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
        // Emptied before the state is set, so the lists collected below hold this case's signals
        // alone.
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
        // Takes the top row of the changed range, so the expected lists name one row per signal.
        for (const auto& s : changed) chg.push_back(s[0].toModelIndex().row());
        EXPECT_EQ(ins, c.inserts) << c.what;
        EXPECT_EQ(rem, c.removes) << c.what;
        EXPECT_EQ(chg, c.changes) << c.what;
        EXPECT_EQ(reset.size(), c.resets ? 1 : 0) << c.what;
    }
    // The last case left the single row z with size 1, and the display role shows the size.
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toInt(), 1);
}
