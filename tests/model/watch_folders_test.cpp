/*
 * Tests how watch folders are stored, edited and cut loose from deleted workflows. WatchFolder
 * records go through WatchFolderRepository to an indented JSON file and back, with Python and jq
 * as independent judges of what is written. FakeControl plays the running watchers: the detach
 * function reads its folders and running ids, and the tests compare the ordered list of calls it
 * records. The last test joins storage and detaching by letting a workflow removal reach the fake
 * through a provider listener.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "core/app_log.h"
#include "core/time.h"
#include "model/watch_folder_repository.h"
#include "model/workflows_notifier.h"
#include "model_test_util.h"

using namespace fenwa;
using namespace fenwa::test;

namespace fenwa {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// WatchFolder. A failed comparison then shows the folder as JSON instead of raw bytes.
void PrintTo(const WatchFolder& f, std::ostream* os) { *os << WatchFolderRepository::serialize({f}).toStdString(); }
}  // namespace fenwa

namespace {

// The settings differ from the defaults 5, 3 and true, so a field lost on the way to the file and
// back shows up as a difference.
WatchFolder folder(const char* id, const char* workflowId, bool withLastRun) {
    WatchFolder f;
    f.id = QString::fromLatin1(id);
    // The quotes and the ü here, and the backslashes in the path below, make the writer escape
    // what JSON requires and leave other characters as UTF-8.
    f.name = QStringLiteral("Inbox \"ü\"");
    f.watchPath = QStringLiteral("C:\\data\\in");
    f.workflowId = QString::fromLatin1(workflowId);
    f.outputPath = QStringLiteral("/out");
    f.debounceSecs = 10;
    f.maxRetries = 0;
    f.isEnabled = false;
    // The two dates cover both fraction lengths: whole milliseconds are written with three digits,
    // .010, and anything finer with six, .000001.
    f.createdAt = *parseIsoMicros(QStringLiteral("2026-05-06T07:08:09.010"));
    if (withLastRun) f.lastRunAt = *parseIsoMicros(QStringLiteral("2026-05-07T00:00:00.000001"));
    return f;
}

// The raw string hands the backslashes to Python untouched. dict(base, ...) keeps the position of
// replaced keys and appends lastRunAt, which gives the key order the file must have.
const char* kPythonFolders = R"PY(
import json, sys
base = {"id": "a1", "name": "Inbox \"\u00fc\"", "watchPath": "C:\\data\\in", "workflowId": "w1", "outputPath": "/out",
        "debounceSecs": 10, "maxRetries": 0, "isEnabled": False, "createdAt": "2026-05-06T07:08:09.010"}
second = dict(base, id="b2", workflowId="w2", lastRunAt="2026-05-07T00:00:00.000001")
sys.stdout.buffer.write(json.dumps([base, second], indent=2, ensure_ascii=False).encode("utf-8"))
)PY";

// Records what the watch-folder notifier is asked to do.
class FakeControl : public WatchFolderControl {
public:
    std::vector<WatchFolder> folders;
    std::vector<QString> running;
    QStringList calls;
    std::vector<WatchFolder> currentFolders() const override { return folders; }
    // Returned by value, so a caller can loop over the ids while stopWatcher erases from the
    // member.
    std::vector<QString> runningWatcherIds() const override { return running; }
    void stopWatcher(const QString& id) override {
        calls << QStringLiteral("stop ") + id;
        // Removing the id lets a later stopAllWatchers see just the watchers that still run.
        std::erase(running, id);
    }
    void forgetPending(const QString& id) override { calls << QStringLiteral("forget ") + id; }
    void setStatus(const QString& id, WatchFolderStatus s, std::optional<QString> message) override {
        // A missing message is recorded as "-", which keeps it apart from an empty one.
        calls << QStringLiteral("status %1 %2 %3").arg(id, enumName(s), message.value_or(QStringLiteral("-")));
    }
};

SavedWorkflow wf(const char* id, const char* name = "w") {
    return SavedWorkflow{QString::fromLatin1(id), QString::fromLatin1(name), 0, defaultPipelineConfig()};
}

class WatchFoldersTest : public AppDirTest {};

}  // namespace

TEST_F(WatchFoldersTest, FileIsIndentedJsonAsPythonWritesIt) {
    const std::vector<WatchFolder> list = {folder("a1", "w1", false), folder("b2", "w2", true)};
    const QByteArray ours = WatchFolderRepository::serialize(list);
    EXPECT_EQ(ours, python(QString::fromLatin1(kPythonFolders)));
    EXPECT_FALSE(ours.left(ours.indexOf("\"b2\"")).contains("lastRunAt"));  // only set dates are written

    WatchFolderRepository repo(appDir());
    repo.saveAll(list);
    EXPECT_EQ(readAll(repo.filePath()), ours);
    EXPECT_EQ(repo.loadAll(), list);
    // keys_unsorted reports the keys in file order. Element 1 is the folder with a lastRunAt, so
    // all ten keys appear.
    const auto jq = runProcess(QStringLiteral("jq"), {QStringLiteral("-r"), QStringLiteral(".[1] | keys_unsorted | join(\",\")"), repo.filePath()});
    EXPECT_EQ(jq.out.trimmed(), "id,name,watchPath,workflowId,outputPath,debounceSecs,maxRetries,isEnabled,createdAt,lastRunAt");
}

TEST_F(WatchFoldersTest, FromJsonToleranceTable) {
    // The object is left open on purpose: each case adds its own keys, beginning with a comma, and
    // the loop adds the closing brace.
    const QString head = QStringLiteral(R"({"id":"a","name":"n","watchPath":"/w","workflowId":"x","outputPath":"/o","createdAt":"2026-01-01T00:00:00.000")");
    // Absent and null keys both give the defaults 5, 3 and true, while 0 and false are kept as
    // real values. Types are strict: 5.0 is no integer, "3" no number and 1 no boolean. The
    // numbers in the refused rows are not reached.
    struct Case {
        const char* extra;
        bool ok;
        int debounce, retries;
        bool enabled;
    } cases[] = {
        {"", true, 5, 3, true},
        {R"(,"debounceSecs":null,"maxRetries":null,"isEnabled":null,"lastRunAt":null)", true, 5, 3, true},
        {R"(,"debounceSecs":0,"maxRetries":9,"isEnabled":false)", true, 0, 9, false},
        {R"(,"debounceSecs":5.0)", false, 0, 0, false},
        {R"(,"maxRetries":"3")", false, 0, 0, false},
        {R"(,"isEnabled":1)", false, 0, 0, false},
        {R"(,"lastRunAt":"soon")", false, 0, 0, false},
        {R"(,"lastRunAt":17)", false, 0, 0, false},
    };
    for (const auto& c : cases) {
        const QByteArray text = (head + QString::fromLatin1(c.extra) + QLatin1Char('}')).toUtf8();
        // One try block serves both outcomes: a refused row that parses fails at the first check,
        // and an accepted row that throws fails in the handler.
        try {
            const auto f = WatchFolder::fromJson(parseJson(text));
            EXPECT_TRUE(c.ok) << c.extra;
            EXPECT_EQ(f.debounceSecs, c.debounce);
            EXPECT_EQ(f.maxRetries, c.retries);
            EXPECT_EQ(f.isEnabled, c.enabled);
            EXPECT_FALSE(f.lastRunAt.has_value());
        } catch (const std::exception&) {
            EXPECT_FALSE(c.ok) << c.extra;
        }
    }
    // outputPath is absent, and the read throws instead of filling in a default.
    EXPECT_ANY_THROW(WatchFolder::fromJson(parseJson(R"({"id":"a","name":"n","watchPath":"/w","workflowId":"x","createdAt":"2026-01-01"})")));
}

// One bad element empties the whole list; the file is kept aside at once, logged, and the next
// save writes a new one beside it.
TEST_F(WatchFoldersTest, AnUnreadableFileLoadsEmptyAndIsKeptAsideAtOnce) {
    WatchFolderRepository repo(appDir());
    repo.saveAll({folder("a1", "w1", false)});
    QByteArray text = readAll(repo.filePath());
    // The pattern relies on the space that the indented form puts after the colon. With 5.0 the
    // text is still valid JSON, but the element is refused.
    text.replace("\"debounceSecs\": 10", "\"debounceSecs\": 5.0");
    // Two kinds of damage: a list with one bad element, and JSON whose top level is no list.
    for (const QByteArray& damaged : {text, QByteArray("{\"not\": \"a list\"}")}) {
        writeAll(repo.filePath(), damaged);
        QStringList lines;
        setAppLogHook([&](const QString& line) { lines << line; });
        const StoreRead<std::vector<WatchFolder>> read = repo.load();
        // The hook refers to lines, which ends with this round of the loop, so it has to be taken
        // out first.
        setAppLogHook({});
        EXPECT_TRUE(read.value.empty());
        // The checks below dereference the optional, so the test must stop here if it is empty.
        ASSERT_TRUE(read.unreadable);
        EXPECT_EQ(read.unreadable->path, repo.filePath());
        EXPECT_EQ(readAll(read.unreadable->keptAs), damaged);
        EXPECT_FALSE(QFile::exists(repo.filePath()));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0], QStringLiteral("[WatchFolder] ") + unreadableStoreLogText(*read.unreadable));
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("kept as ") + read.unreadable->keptAs));
    }
    // Each round left its own file: the second did not overwrite the first.
    EXPECT_EQ(QDir(appDir()).entryList({QStringLiteral("fenwa_watch_folders.json.unreadable-*")}).size(), 2);
    repo.saveAll({folder("b2", "w2", true)});
    EXPECT_EQ(repo.loadAll().size(), 1u);
    EXPECT_FALSE(repo.load().unreadable);
    // A missing file is simply empty.
    EXPECT_TRUE(WatchFolderRepository(appDir() + QStringLiteral("/none")).loadAll().empty());
    EXPECT_FALSE(WatchFolderRepository(appDir() + QStringLiteral("/none")).load().unreadable);
}

TEST_F(WatchFoldersTest, CopyWithEnableDisableAndCreate) {
    const auto f = folder("a1", "w1", true);
    // f is already disabled, so disabling, enabling and switching off again must lead back to an
    // equal folder. A helper that touched another field would break this.
    EXPECT_EQ(enable(disable(f)).copyWith({.isEnabled = false}), f);
    EXPECT_TRUE(enable(f).isEnabled);
    // An empty optional in the changes means "not given", the same as leaving the field out.
    const auto moved = f.copyWith({.name = QStringLiteral("N"), .lastRunAt = std::nullopt});
    EXPECT_EQ(moved.lastRunAt, f.lastRunAt);  // lastRunAt cannot be cleared
    EXPECT_EQ(moved.id, f.id);
    const auto made = WatchFolder::create(QStringLiteral("x"), QStringLiteral("/in"), QStringLiteral("w"), QStringLiteral("/out"));
    EXPECT_EQ(made.id.size(), 32);
    EXPECT_TRUE(made.isEnabled);
    EXPECT_EQ(made.debounceSecs, 5);
    EXPECT_EQ(made.maxRetries, 3);
    EXPECT_FALSE(made.lastRunAt.has_value());
}

TEST_F(WatchFoldersTest, RepositoryProviderMustBeOverridden) {
    {
        // Creating the container raises nothing; the error comes with the first read of the
        // provider that was not overridden.
        ProviderContainer c;
        try {
            (void)c.read(watchFolderRepositoryProvider);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("watchFolderRepositoryProvider must be overridden in app startup with a path "
                                                  "from getApplicationSupportDirectory()"));
        }
    }
    ProviderContainer c({overrideWithValue(watchFolderRepositoryProvider,
                                           std::make_shared<const WatchFolderRepository>(appDir()))});
    EXPECT_EQ(c.read(watchFolderRepositoryProvider)->filePath(), QDir(appDir()).filePath("fenwa_watch_folders.json"));
}

TEST_F(WatchFoldersTest, RunnableNeedsEnabledAndAnExistingWorkflow) {
    auto f = folder("a1", "w1", false);
    EXPECT_FALSE(isFolderRunnable(f, {wf("w1")}));  // disabled
    f = enable(f);
    // The workflow may stand anywhere in the list; only its id counts.
    EXPECT_TRUE(isFolderRunnable(f, {wf("w0"), wf("w1")}));
    EXPECT_FALSE(isFolderRunnable(f, {wf("w0")}));
    EXPECT_FALSE(isFolderRunnable(f, {}));
}

TEST_F(WatchFoldersTest, DeletedWorkflowDetachesItsFoldersOnly) {
    FakeControl control;
    // a1 and b2 share w1, but just a1 is running, so the deletion meets a running and an idle
    // folder. c3 uses w2 and must stay as it is.
    control.folders = {folder("a1", "w1", false), folder("b2", "w1", false), folder("c3", "w2", false)};
    control.running = {"a1", "c3"};
    const std::vector<SavedWorkflow> before = {wf("w1"), wf("w2")};

    detachDeletedWorkflowFolders(control, nullptr, before);  // first value
    // w1 has a new name but the same id. Workflows are matched by id, so a rename detaches
    // nothing.
    detachDeletedWorkflowFolders(control, &before, {wf("w1", "renamed"), wf("w2")});
    EXPECT_TRUE(control.calls.isEmpty());

    detachDeletedWorkflowFolders(control, &before, {wf("w2")});
    // The order counts: a running watcher is stopped first, then pending work is forgotten, then
    // the error is set. b2 gets no stop because it was not running.
    EXPECT_EQ(control.calls, (QStringList{"stop a1", "forget a1",
                                          "status a1 error Workflow deleted — re-assign a workflow to resume",
                                          "forget b2", "status b2 error Workflow deleted — re-assign a workflow to resume"}));
    control.calls.clear();
    stopAllWatchers(control);
    // a1 was stopped by the detach above, so c3 is the one left.
    EXPECT_EQ(control.calls, QStringList{"stop c3"});
    EXPECT_TRUE(control.running.empty());
}

TEST_F(WatchFoldersTest, WorkflowListenerDrivesTheDetach) {
    WorkflowRepository().saveAll({wf("w1"), wf("w2")});
    ProviderContainer c;
    FakeControl control;
    control.folders = {folder("a1", "w2", false)};
    auto sub = c.listen(workflowsProvider, [&](const WorkflowList& prev, const WorkflowList& next) {
        detachDeletedWorkflowFolders(control, &prev, next);
    });
    auto& n = c.notifier(workflowsProvider);
    // The load takes the list from empty to two workflows. Nothing from the previous list is gone,
    // so the listener detaches nothing.
    runTask(n.firstLoad());
    EXPECT_TRUE(control.calls.isEmpty());
    runTask(n.remove(QStringLiteral("w2")));
    // The folder has no running watcher, so the two calls are the forget and the status, without a
    // stop.
    EXPECT_EQ(control.calls.size(), 2);
}
