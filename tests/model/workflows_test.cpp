/*
 * Tests saved workflows from their JSON form up to the actions a user starts. WorkflowRepository
 * reads and writes one compact file, and the notifier behind workflowsProvider loads it, applies
 * changes to it and publishes the resulting list to listeners. The tests compare both ends, the
 * published list and the file, after changes that succeed, fail, overlap or arrive before the load
 * is done. FakeDialogs supplies the answers for the actions that ask the user first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "core/app_log.h"
#include "core/time.h"
#include "model/workflows_notifier.h"
#include "model_test_util.h"

using namespace fenwa;
using namespace fenwa::test;

namespace fenwa {
// Has to be in the namespace of SavedWorkflow for GoogleTest to find it; failed comparisons then
// print the workflow as JSON.
void PrintTo(const SavedWorkflow& w, std::ostream* os) { *os << WorkflowRepository::serialize({w}).toStdString(); }
}  // namespace fenwa

namespace {

// The date text must be valid, because the parsed optional is dereferenced without a check.
SavedWorkflow workflow(const QString& id, const QString& name, const PipelineConfig& config, const char* created) {
    return SavedWorkflow{id, name, *parseIsoMicros(QString::fromLatin1(created)), config};
}

// The two entries cover both sides of each rule: one mode without a conversion and one with, a
// provider set and unset, a date with six fraction digits and one with three.
std::vector<SavedWorkflow> sampleWorkflows() {
    // conversionOp stays at its default, csvToParquet. The file holds null for this mode and the
    // reader puts csvToParquet back, so the round trip can compare equal.
    PipelineConfig upload;
    upload.mode = BatchPipelineMode::compressThenCloud;
    upload.cloudProviderType = CloudProviderType::gdrive;
    upload.cloudProfileId = QStringLiteral("p1");
    upload.cloudRemotePrefix = QStringLiteral("backups/");
    PipelineConfig convert;
    convert.mode = BatchPipelineMode::convertOnly;
    convert.conversionOp = ConversionOp::xlsxToParquet;
    // The prefix is written although convertOnly uploads nothing; of the config fields only
    // conversionOp depends on the mode. The accent and the quotes test escaping.
    convert.cloudRemotePrefix = QStringLiteral("données \"q\"");
    convert.saveCompressedLocally = false;
    return {workflow("0123456789abcdef0123456789abcdef", "Nightly", upload, "2026-03-04T05:06:07.123456"),
            workflow("ffffffffffffffffffffffffffffffff", "Sheets → Parquet", convert, "2026-12-31T23:59:59.120")};
}

// The same list as Python builds it, written the way the file must be.
const char* kPythonWorkflows = R"PY(
import json, sys
wf = [
 {"id": "0123456789abcdef0123456789abcdef", "name": "Nightly", "createdAt": "2026-03-04T05:06:07.123456",
  "config": {"mode": "compressThenCloud", "conversionOp": None, "cloudProviderType": "gdrive",
             "cloudProfileId": "p1", "cloudRemotePrefix": "backups/", "saveConvertedLocally": True,
             "saveCompressedLocally": True}},
 {"id": "ffffffffffffffffffffffffffffffff", "name": "Sheets \u2192 Parquet", "createdAt": "2026-12-31T23:59:59.120",
  "config": {"mode": "convertOnly", "conversionOp": "xlsxToParquet", "cloudProviderType": None,
             "cloudProfileId": None, "cloudRemotePrefix": "donn\u00e9es \"q\"", "saveConvertedLocally": True,
             "saveCompressedLocally": False}}]
sys.stdout.buffer.write(json.dumps(wf, separators=(",", ":"), ensure_ascii=False).encode("utf-8"))
)PY";

// A repository whose folder cannot be created: every save fails.
WorkflowRepositoryPtr brokenRepository(const QString& base) {
    // A regular file stands where a folder is needed, so creating "blocker/sub" fails for every
    // user, root included, which a permission change would not ensure.
    const QString blocker = QDir(base).filePath(QStringLiteral("blocker"));
    writeAll(blocker, "not a folder");
    return std::make_shared<const WorkflowRepository>(blocker + QStringLiteral("/sub"));
}

// Answers at once from editorResult and confirmAnswer and keeps the arguments of the last call, so
// a test can check both what was asked and what the answer led to.
class FakeDialogs : public WorkflowDialogs {
public:
    std::optional<SavedWorkflow> editorResult;
    // The default is a refusal, so a deletion needs an explicit yes from the test.
    bool confirmAnswer = false;
    std::optional<SavedWorkflow> editorGot;
    QStringList confirmGot;
    // The parameters are taken by value: a coroutine copies those into its frame, while a
    // reference could outlive the caller's argument.
    QCoro::Task<std::optional<SavedWorkflow>> editWorkflow(std::optional<SavedWorkflow> w) override {
        editorGot = w;
        co_return editorResult;
    }
    QCoro::Task<bool> confirm(QString title, QString text, QString cancel, QString ok) override {
        confirmGot = {title, text, cancel, ok};
        co_return confirmAnswer;
    }
};

class WorkflowsTest : public AppDirTest {
protected:
    QString file() { return appFile(QStringLiteral("fenwa_workflows.json")); }
};

}  // namespace

TEST_F(WorkflowsTest, FileIsCompactJsonAsPythonWritesIt) {
    auto list = sampleWorkflows();
    // The expected Python text has null here, so a writer that passed this value on would fail the
    // comparison.
    list[0].config.conversionOp = ConversionOp::jsonToCsv;  // not written: the mode does not convert
    const QByteArray ours = WorkflowRepository::serialize(list);
    // Comparing whole byte arrays covers key order, the missing spaces and the unescaped UTF-8 in
    // one step.
    EXPECT_EQ(ours, python(QString::fromLatin1(kPythonWorkflows)));
    // jq keeps key order: its compact form of our file is our file.
    writeAll(file(), ours);
    const auto jq = runProcess(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("."), file()});
    ASSERT_EQ(jq.exitCode, 0) << jq.err.toStdString();
    // jq ends its output with a newline that the file does not have, hence the trim.
    EXPECT_EQ(jq.out.trimmed(), ours);
    // Round trip, conversionOp of a non-converting mode reading back as csvToParquet.
    auto back = WorkflowRepository::parse(ours);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].config.conversionOp, ConversionOp::csvToParquet);
    // Compared with fresh samples, not with list: the jsonToCsv set above was not stored and
    // cannot come back.
    EXPECT_EQ(back, sampleWorkflows());
}

TEST_F(WorkflowsTest, FromJsonToleranceTable) {
    // The config of each case goes in for %1; the rest of the record is valid, so the config alone
    // decides the outcome.
    const char* base = R"({"id":"a","name":"n","createdAt":"2026-01-02T03:04:05.000","config":%1})";
    // Only mode is required; the other keys may be absent or null. A value that is present must
    // have the right type, and an enum value must be a known name, even where the mode would not
    // use it: csvToXls is refused under compressOnly.
    struct Case {
        const char* config;
        bool ok;
    } cases[] = {
        {R"({"mode":"compressOnly"})", true},  // every optional key absent
        {R"({"mode":"compressOnly","conversionOp":null,"cloudProviderType":null,"cloudProfileId":null,"cloudRemotePrefix":null,"saveConvertedLocally":null,"saveCompressedLocally":null})", true},
        {R"({"mode":"fullPipeline","conversionOp":"avroToCsv","cloudProviderType":"azure"})", true},
        {R"({"mode":"nope"})", false},
        {R"({"mode":3})", false},
        {R"({})", false},
        {R"({"mode":"compressOnly","conversionOp":"csvToXls"})", false},
        {R"({"mode":"compressOnly","cloudProviderType":"drive"})", false},  // a storage key is not a name
        {R"({"mode":"compressOnly","cloudProviderType":"gdrive"})", true},
        {R"({"mode":"compressOnly","cloudProfileId":5})", false},
        {R"({"mode":"compressOnly","cloudRemotePrefix":false})", false},
        {R"({"mode":"compressOnly","saveCompressedLocally":"yes"})", false},
        {R"({"mode":"compressOnly","saveConvertedLocally":0})", false},
        {R"([])", false},
    };
    for (const auto& c : cases) {
        const QByteArray text = QString::fromLatin1(base).arg(QString::fromLatin1(c.config)).toUtf8();
        bool ok = true;
        try {
            const auto w = SavedWorkflow::fromJson(parseJson(text));
            // The row with nothing but a mode must equal the default config, which therefore has
            // compressOnly as its mode and the same values the reader fills in for absent keys.
            if (QByteArray(c.config) == R"({"mode":"compressOnly"})") {
                EXPECT_EQ(w.config, defaultPipelineConfig());
            }
        } catch (const std::exception&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.ok) << c.config;
    }
    // Faults outside the config, one in each record: a numeric id, a date that is no date, a
    // config that is a string, and no name.
    const char* records[] = {
        R"({"id":1,"name":"n","createdAt":"2026-01-02T03:04:05","config":{"mode":"compressOnly"}})",
        R"({"id":"a","name":"n","createdAt":"yesterday","config":{"mode":"compressOnly"}})",
        R"({"id":"a","name":"n","createdAt":"2026-01-02T03:04:05","config":"compressOnly"})",
        R"({"id":"a","createdAt":"2026-01-02T03:04:05","config":{"mode":"compressOnly"}})",
    };
    for (const char* r : records) EXPECT_ANY_THROW(SavedWorkflow::fromJson(parseJson(r))) << r;
}

TEST_F(WorkflowsTest, NewIdsAre32LowerHexDigits) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    // Duplicates collapse in a set, so 200 entries at the end mean that 200 different ids were
    // made.
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = newWorkflowId();
        EXPECT_TRUE(hex.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
    const auto w = SavedWorkflow::create(defaultPipelineConfig(), QStringLiteral("x"));
    // Times are in microseconds, so this allows five seconds between creation and check, in either
    // direction.
    EXPECT_LE(qAbs(w.createdAt - nowMicros()), 5'000'000);
}

TEST_F(WorkflowsTest, DamagedFileLoadsEmptyLogsAndIsMovedAsideAtOnce) {
    // The text is well-formed JSON; "zip" is just not a known mode. One such entry is enough to
    // give up the whole list.
    const QByteArray damaged = R"([{"id":"a","name":"n","createdAt":"2026-01-02T03:04:05","config":{"mode":"zip"}}])";
    writeAll(file(), damaged);
    QStringList lines;
    setAppLogHook([&](const QString& line) { lines << line; });
    WorkflowRepository repo;
    const StoreRead<WorkflowList> read = repo.load();
    // Taken out before the first ASSERT, which may leave the test early while the hook still
    // refers to the local list.
    setAppLogHook({});
    EXPECT_TRUE(read.value.empty());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[Workflow] WorkflowRepository.loadAll: "))) << lines[0].toStdString();
    // Kept aside at once, before anything can be written over it.
    ASSERT_TRUE(read.unreadable);
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("kept as ") + read.unreadable->keptAs)) << lines[0].toStdString();
    EXPECT_EQ(unreadableWorkflowsSentence(*read.unreadable),
              QStringLiteral("The stored list of saved workflows could not be read and was kept as ") +
                  read.unreadable->keptAs + QLatin1Char('.'));

    // The damaged text has already been moved, so this save creates a new file and cannot touch
    // it.
    repo.saveAll(sampleWorkflows());
    const auto aside = QDir(appDir()).entryList({QStringLiteral("fenwa_workflows.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(QDir(appDir()).filePath(aside[0]), read.unreadable->keptAs);
    EXPECT_EQ(readAll(QDir(appDir()).filePath(aside[0])), damaged);
    EXPECT_EQ(repo.loadAll().size(), 2u);
    // A readable file is simply replaced.
    repo.saveAll({});
    EXPECT_EQ(readAll(file()), "[]");
    // The count is still one: replacing a file that could be read sets nothing aside.
    EXPECT_EQ(QDir(appDir()).entryList({QStringLiteral("*.unreadable-*")}).size(), 1);
}

TEST_F(WorkflowsTest, NotifierPublishesEmptyThenLoadedAndListenersSeeBoth) {
    // Stored before the container exists, so the notifier finds the two workflows when it loads.
    WorkflowRepository().saveAll(sampleWorkflows());
    ProviderContainer c;
    std::vector<std::pair<size_t, size_t>> seen;
    auto sub = c.listen(workflowsProvider, [&](const WorkflowList& prev, const WorkflowList& next) {
        seen.emplace_back(prev.size(), next.size());
    });
    // The first read gives an empty list at once instead of waiting for the file; isLoading tells
    // this state from a list that is really empty.
    EXPECT_TRUE(c.read(workflowsProvider).empty());
    EXPECT_TRUE(c.notifier(workflowsProvider).isLoading());
    runTask(c.notifier(workflowsProvider).firstLoad());
    EXPECT_FALSE(c.notifier(workflowsProvider).isLoading());
    EXPECT_EQ(c.read(workflowsProvider), sampleWorkflows());
    // The listener is called once, with 0 entries before and 2 after. The initial empty list
    // reaches it as the previous value, not as a call of its own.
    EXPECT_EQ(seen, (std::vector<std::pair<size_t, size_t>>{{0, 2}}));
}

TEST_F(WorkflowsTest, ChangesBeforeTheLoadKeepStoredWorkflows) {
    WorkflowRepository().saveAll(sampleWorkflows());
    ProviderContainer c;
    auto& n = c.notifier(workflowsProvider);
    const auto extra = SavedWorkflow::create(defaultPipelineConfig(), QStringLiteral("Third"));
    // Had this change worked from the list shown at that moment, which is empty, the save would
    // have wiped both stored workflows.
    auto adding = n.add(extra);  // started while the stored list is still loading
    auto removing = n.remove(sampleWorkflows()[0].id);
    // A task cannot be copied, so it is moved into runTask. Both were started above, before either
    // was waited for.
    runTask(std::move(adding));
    runTask(std::move(removing));
    // Two stored, one added at the end, the first removed: the second sample and the new one
    // remain, in that order.
    const WorkflowList expected = {sampleWorkflows()[1], extra};
    EXPECT_EQ(c.read(workflowsProvider), expected);
    EXPECT_EQ(WorkflowRepository().loadAll(), expected);
}

TEST_F(WorkflowsTest, ReplaceKeepsOrderAndUnknownIdChangesNothing) {
    WorkflowRepository().saveAll(sampleWorkflows());
    ProviderContainer c;
    auto& n = c.notifier(workflowsProvider);
    auto renamed = sampleWorkflows()[0];
    renamed.name = QStringLiteral("Renamed");
    // No firstLoad was awaited, so the change itself has to wait for the stored list before it can
    // find the id.
    runTask(n.replace(renamed));
    EXPECT_EQ(c.read(workflowsProvider)[0].name, QStringLiteral("Renamed"));
    EXPECT_EQ(c.read(workflowsProvider)[1], sampleWorkflows()[1]);
    const QByteArray before = readAll(file());
    auto stranger = sampleWorkflows()[1];
    stranger.id = QStringLiteral("not-there");
    // An unknown id is not treated as an addition: the count and the bytes of the file both stay
    // the same.
    runTask(n.replace(stranger));
    EXPECT_EQ(c.read(workflowsProvider).size(), 2u);
    EXPECT_EQ(readAll(file()), before);
}

// A change is shown once it is stored: a failed save reaches the caller and the list stays what
// the file holds.
TEST_F(WorkflowsTest, SaveFailureReachesTheCallerAndTheListStaysAsStored) {
    // The override gives the notifier a repository that fails on save, while loading from the
    // missing folder just gives an empty list.
    ProviderContainer c({overrideWithValue(workflowRepositoryProvider, brokenRepository(dataHome_.path()))});
    auto& n = c.notifier(workflowsProvider);
    runTask(n.firstLoad());
    int published = 0;
    // Subscribed after the load, so the counter sees what the failed add publishes and nothing
    // from the load.
    auto sub = c.listen(workflowsProvider, [&](const WorkflowList&, const WorkflowList&) { ++published; });
    const auto w = SavedWorkflow::create(defaultPipelineConfig(), QStringLiteral("Not stored"));
    try {
        runTask(n.add(w));
        ADD_FAILURE() << "the failed save was not reported";
    } catch (const Exception& e) {
        // The text comes from the failed folder creation, which shows that the original error is
        // passed on and not swallowed or replaced.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot create the folder"))) << e.message().toStdString();
    }
    EXPECT_TRUE(c.read(workflowsProvider).empty());
    EXPECT_EQ(published, 0);
}

// Changes made together are written one after another, each from what the one before stored.
TEST_F(WorkflowsTest, ChangesInARowEachKeepTheOneBefore) {
    ProviderContainer c;
    auto& n = c.notifier(workflowsProvider);
    runTask(n.firstLoad());
    const auto a = SavedWorkflow::create(defaultPipelineConfig(), QStringLiteral("A"));
    const auto b = SavedWorkflow::create(defaultPipelineConfig(), QStringLiteral("B"));
    auto first = n.add(a);
    // Started before the first add is waited for. If both worked from the empty list, the later
    // save would drop A.
    auto second = n.add(b);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(c.read(workflowsProvider), (WorkflowList{a, b}));
    EXPECT_EQ(WorkflowRepository().loadAll(), (WorkflowList{a, b}));
}

TEST_F(WorkflowsTest, ActionsGoThroughTheDialogs) {
    WorkflowRepository().saveAll(sampleWorkflows());
    ProviderContainer c;
    auto& n = c.notifier(workflowsProvider);
    auto dialogs = std::make_shared<FakeDialogs>();
    runTask(n.firstLoad());
    const QByteArray before = readAll(file());

    // Cancelled delete: list and file unchanged; the question names the workflow.
    runTask(confirmAndDeleteWorkflow(n, dialogs, sampleWorkflows()[1].id));
    EXPECT_EQ(dialogs->confirmGot, (QStringList{"Delete Workflow", "Delete 'Sheets → Parquet'? This cannot be undone.",
                                               "Cancel", "Delete"}));
    EXPECT_EQ(c.read(workflowsProvider).size(), 2u);
    EXPECT_EQ(readAll(file()), before);
    dialogs->confirmAnswer = true;
    runTask(confirmAndDeleteWorkflow(n, dialogs, sampleWorkflows()[1].id));
    EXPECT_EQ(c.read(workflowsProvider), WorkflowList{sampleWorkflows()[0]});

    // Editor closed without a workflow: nothing; with one: added, or replaced when editing.
    runTask(addWorkflowViaEditor(n, dialogs));
    EXPECT_FALSE(dialogs->editorGot.has_value());
    EXPECT_EQ(c.read(workflowsProvider).size(), 1u);
    dialogs->editorResult = SavedWorkflow::create(defaultPipelineConfig(), QStringLiteral("From editor"));
    runTask(addWorkflowViaEditor(n, dialogs));
    EXPECT_EQ(c.read(workflowsProvider).back().name, QStringLiteral("From editor"));
    // The edited copy keeps its id, and that id is what lets the result replace the stored entry
    // in place instead of being added.
    auto edited = sampleWorkflows()[0];
    edited.name = QStringLiteral("Edited");
    dialogs->editorResult = edited;
    runTask(editWorkflowViaEditor(n, dialogs, sampleWorkflows()[0]));
    // When editing, the editor must be given the existing workflow to start from.
    EXPECT_EQ(dialogs->editorGot->id, sampleWorkflows()[0].id);
    EXPECT_EQ(c.read(workflowsProvider)[0].name, QStringLiteral("Edited"));

    PipelineConfig batch;
    batch.mode = BatchPipelineMode::convertThenCompress;
    // This path takes the config and the name directly and needs no dialog; the new workflow goes
    // to the end of the list.
    runTask(saveConfigAsWorkflow(n, batch, QStringLiteral("Batch config")));
    EXPECT_EQ(c.read(workflowsProvider).back().config, batch);
    // After the whole series of changes, file and published list must still agree.
    EXPECT_EQ(WorkflowRepository().loadAll(), c.read(workflowsProvider));
}
