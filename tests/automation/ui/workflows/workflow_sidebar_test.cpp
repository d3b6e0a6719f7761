// The batch page's workflow column and save bar: the list or the strip by window width, the
// handle and the strip, the list in a dialog on narrow windows, the apply lock while a run is
// alive, the suggested names and the save bar's steps.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "automation/ui/batch/batch_page.h"
#include "automation/ui/workflows/save_as_workflow_bar.h"
#include "automation/ui/workflows/workflow_editor_dialog.h"
#include "automation/ui/workflows/workflow_sidebar.h"
#include "widgets/floating_message.h"
#include "widgets/searchable_select.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/credential_manager.h"
#include "core/platform/fake_platform.h"
#include "core/signal_wait.h"
#include "theme/app_theme.h"
#include "app_data_home.h"
#include "await.h"
#include "../../../cloud/print_qstring.h"

using namespace fenwa;
using M = BatchPipelineMode;
using P = CloudProviderType;
using Op = ConversionOp;

namespace {

// Lets a test put a hand-built batch state straight into the provider, so running and done are
// reached without any file being processed.
class ScriptedBatch : public BatchNotifier {
public:
    void show(BatchState s) { setState(std::move(s)); }
};

// Everything follows from the arguments: id "c" gives the name "Flow c", and two calls with the
// same arguments compare equal. Tests below rely on both when they check that a stored workflow is
// unchanged.
SavedWorkflow flow(const QString& id, M mode, Op op = Op::csvToParquet) {
    SavedWorkflow w;
    w.id = id;
    w.name = "Flow " + id;
    w.config.mode = mode;
    w.config.conversionOp = op;
    return w;
}

BatchState csvBatch(int n, BatchRunState run = BatchRunState::idle) {
    BatchState s;
    s.runState = run;
    for (int i = 0; i < n; ++i) {
        BatchItem item;
        item.path = "/data/f" + QString::number(i) + ".csv";
        s.items.push_back(item);
    }
    return s;
}

PipelineConfig configOf(M mode, Op op = Op::csvToParquet, std::optional<P> provider = std::nullopt) {
    PipelineConfig c;
    c.mode = mode;
    c.conversionOp = op;
    c.cloudProviderType = provider;
    return c;
}

// Searches all nested children and returns the first exact match, or null. Visibility is judged
// relative to root, so a button hidden inside root is skipped even when root itself has not been
// shown.
QPushButton* shownButton(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->isVisibleTo(root) && b->text() == text) return b;
    return nullptr;
}

}  // namespace

// The parts are joined by arrows, and a part appears only when the mode has that stage. The source
// format comes from the input side of the conversion, so xlsxToCsv gives "Excel". For
// decompressThenCloud the conversion is ignored and only "AZURE" remains; with a cloud stage but
// no provider the word is "Cloud".
TEST(SuggestedWorkflowName, PartsByStage) {
    const struct {
        PipelineConfig config;
        QString name;
    } cases[] = {
        {configOf(M::decompressOnly), ""},
        {configOf(M::compressOnly), ".zl"},
        {configOf(M::compressThenCloud, Op::csvToParquet, P::s3), ".zl → S3"},
        {configOf(M::convertThenCompress, Op::xlsxToCsv), "Excel → .zl"},
        {configOf(M::fullPipeline, Op::jsonToCsv, P::gdrive), "JSON → .zl → GDRIVE"},
        {configOf(M::convertThenCloud, Op::csvToParquet), "CSV → Cloud"},
        {configOf(M::decompressThenCloud, Op::csvToParquet, P::azure), "AZURE"},
        {configOf(M::convertOnly, Op::tsvToCsv), "TSV"},
    };
    // The cases share one check, so the mode's label is added to tell which of them failed.
    for (const auto& c : cases) EXPECT_EQ(suggestedWorkflowName(c.config), c.name) << label(c.config.mode).toStdString();
}

TEST(SaveAsWorkflowBarTest, SavesTheTrimmedNameOnceAndHides) {
    QStringList names;
    // Holds the save callback in the middle of its work so the saving state can be looked at. Once
    // opened it stays open: the retry further down passes it without another open().
    OnceGate stored;
    bool storedOk = true;
    SaveAsWorkflowBar bar(".zl", [&](QString name) -> QCoro::Task<bool> {
        names << name;
        auto waiting = stored.wait();
        co_await waiting;
        // Read after the gate, so the value set just before open() decides the result of a save
        // that started earlier.
        co_return storedOk;
    });
    bar.show();
    EXPECT_EQ(bar.nameField()->text(), ".zl");
    // A name of blanks is empty once trimmed; the callback is not reached and the bar does not
    // enter the saving state.
    bar.nameField()->setText("   ");
    test::runTask(bar.save());
    EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(bar.saving());

    bar.nameField()->setText("  Nightly CSV  ");
    // A QCoro task runs at once up to its first suspension, so by the next line the callback has
    // already noted the name and waits at the gate.
    QCoro::Task<void> saving = bar.save();
    EXPECT_TRUE(bar.saving());
    EXPECT_FALSE(bar.saveButton()->isEnabled());
    EXPECT_TRUE(bar.saveButton()->text().isEmpty());  // the ring stands in for the label
    // This has to come while the gate is still shut. The call must return by itself; if it went on
    // to the callback, a second name would be noted and the wait would not end.
    test::runTask(bar.save());                        // a second press while saving does nothing
    EXPECT_EQ(names, QStringList{"Nightly CSV"});
    // Not stored: the bar stays with the name for another try.
    storedOk = false;
    stored.open();
    test::runTask(std::move(saving));
    EXPECT_FALSE(bar.saved());
    EXPECT_FALSE(bar.saving());
    EXPECT_TRUE(bar.isVisible());
    // Trimming applies only to the name handed to the callback. The field keeps the spaces as
    // typed, and the retry trims them again.
    EXPECT_EQ(bar.nameField()->text(), "  Nightly CSV  ");
    storedOk = true;
    test::runTask(bar.save());
    EXPECT_EQ(names, (QStringList{"Nightly CSV", "Nightly CSV"}));
    EXPECT_TRUE(bar.saved());
    EXPECT_FALSE(bar.isVisible());

    // Dismissing is recorded apart from saving: the bar hides without the callback's help.
    SaveAsWorkflowBar other("x", [&](QString) -> QCoro::Task<bool> { co_return true; });
    other.show();
    shownButton(&other, "Dismiss")->click();
    EXPECT_TRUE(other.dismissed());
    EXPECT_FALSE(other.isVisible());
}

// A batch page over two stored workflows: "c" compresses and "j" converts JSON to CSV. The counts
// in the tests start from these two, and index 0 is "c".
class WorkflowColumn : public ::testing::Test {
protected:
    WorkflowColumn()
        : container_({overrideWithValue(platformClientsProvider, platform_.clients()),
                      overrideWithValue(credentialManagerProvider,
                                        std::make_shared<CredentialManager>(&platform_.secureStorage, home_.appDir())),
                      overrideWith(batchProvider, [] { return new ScriptedBatch; }),
                      overrideWithValue(workflowRepositoryProvider,
                                        std::make_shared<const WorkflowRepository>(home_.appDir()))}) {
        // With reduced motion a width change is complete when the call returns, which lets tests
        // compare widths right after a tap. It is set before the page is built, and the destructor
        // takes it back because the setting outlives the fixture.
        setReducedMotionForTesting(true);
        // Loading and both additions run to their end before the page exists, so it starts with
        // the full list.
        test::runTask(workflows().firstLoad());
        test::runTask(workflows().add(flow("c", M::compressOnly)));
        test::runTask(workflows().add(flow("j", M::convertOnly, Op::jsonToCsv)));
        page_ = new BatchPage(container_, &window_);
        resizeWindow(1600);
        window_.show();
    }
    ~WorkflowColumn() override { setReducedMotionForTesting(std::nullopt); }
    // The window is given no layout here, so the page does not follow its size and is resized
    // alongside it.
    void resizeWindow(int width) {
        window_.resize(width, 800);
        page_->resize(width, 800);
    }
    // The cast holds because the constructor overrides batchProvider with a ScriptedBatch.
    void show(BatchState s) { static_cast<ScriptedBatch&>(container_.notifier(batchProvider)).show(std::move(s)); }
    WorkflowsNotifier& workflows() { return container_.notifier(workflowsProvider); }
    WorkflowSidebar* sidebar() { return page_->workflowSidebar(); }
    // A dialog is a window of its own, so it is looked for among the top-level widgets. Hidden
    // ones are passed over, which lets tests wait for null as the sign that it has closed.
    QWidget* openDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && qobject_cast<WorkflowListDialog*>(w)) return w;
        return nullptr;
    }

    // The order of these members matters. The container is built from the home folder and the
    // platform, so they come first; the window comes after the container and is therefore
    // destroyed before it, together with the page.
    test::AppDataHome home_;
    FakePlatform platform_;
    ProviderContainer container_;
    QWidget window_;
    BatchPage* page_;
};

TEST_F(WorkflowColumn, ListWhenWideStripBelow1100AndTheHandleSwitches) {
    auto* side = sidebar();
    EXPECT_TRUE(side->showsList());
    EXPECT_EQ(side->width(), kWorkflowSidebarWidth);
    EXPECT_TRUE(side->list()->isVisible());
    EXPECT_EQ(side->handle()->accessibleName(), "Hide workflows");

    // The handle collapses the column and a tap on the strip brings the list back; at this width
    // both change the expanded flag rather than open a dialog.
    side->handle()->tap();
    EXPECT_FALSE(side->expanded());
    EXPECT_EQ(side->width(), kWorkflowStripWidth);
    EXPECT_TRUE(side->strip()->isVisible());
    EXPECT_EQ(side->strip()->items().size(), 2);
    side->strip()->tap();
    EXPECT_TRUE(side->showsList());
    EXPECT_EQ(side->width(), kWorkflowSidebarWidth);

    // 1099 is the widest window that still gets the strip. Narrowing does not clear the expanded
    // flag, so going back to 1100 shows the list again without a tap.
    for (const int width : {1099, 1000}) {
        resizeWindow(width);
        EXPECT_FALSE(side->showsList()) << width;
        EXPECT_EQ(side->width(), kWorkflowStripWidth) << width;
    }
    resizeWindow(1100);
    EXPECT_TRUE(side->showsList());
    EXPECT_EQ(side->width(), kWorkflowSidebarWidth);
}

TEST_F(WorkflowColumn, WidthAnimatesOver200Milliseconds) {
    // Undoes the fixture's setting for this test, since otherwise the width would jump.
    setReducedMotionForTesting(false);
    auto* side = sidebar();
    QElapsedTimer clock;
    clock.start();
    side->handle()->tap();
    QCoreApplication::processEvents();
    // After one round of events the column must still be wider than the strip, which rules out a
    // jump.
    EXPECT_GT(side->width(), kWorkflowStripWidth);
    ASSERT_TRUE(QTest::qWaitFor([&] { return side->width() == kWorkflowStripWidth; }, 2000));
    // The bound sits below 200 to leave room for timer granularity; the clock was started before
    // the tap.
    EXPECT_GE(clock.elapsed(), 150);
}

TEST_F(WorkflowColumn, NarrowWindowsOpenTheListAsADialogThatDoesNotFollow) {
    resizeWindow(1000);
    show(csvBatch(2));
    auto* side = sidebar();
    side->handle()->tap();
    EXPECT_TRUE(side->expanded());  // the flag is left alone
    auto* dialog = qobject_cast<WorkflowListDialog*>(openDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->height(), 480);  // 60 % of the window
    EXPECT_EQ(dialog->list()->inputs().batchFormat, "csv");
    // Two workflows give three cards: "c" fits a CSV batch and is listed under "Matching" as well
    // as in the full list, while "j" takes JSON and appears once. Card 0 is therefore the matching
    // "c".
    EXPECT_EQ(dialog->list()->cards().size(), 3);  // "Matching" holds the compress workflow

    // The open dialog keeps the two workflows it was opened with, while the strip behind it
    // follows the provider and grows to three.
    test::runTask(workflows().add(flow("later", M::compressOnly)));
    EXPECT_EQ(dialog->list()->inputs().workflows.size(), 2u);
    EXPECT_EQ(side->strip()->items().size(), 3);

    // Applying from the dialog also closes it; the applied mark then shows up on the strip's first
    // item, which is "c".
    shownButton(dialog->list()->cards()[0], "Apply Workflow")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() == nullptr; }, 2000));
    EXPECT_EQ(container_.read(batchProvider).appliedWorkflowId, "c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return side->strip()->items()[0]->applied(); }, 2000));

    // In a narrow window the strip opens the dialog just as the handle does. It is rejected at the
    // end so that it does not outlive the test.
    side->strip()->tap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openDialog() != nullptr; }, 2000));
    static_cast<QDialog*>(openDialog())->reject();
}

TEST_F(WorkflowColumn, ApplyLockedWhileTheRunIsAliveAndTheSaveBarOnlyAfterAnUnappliedRun) {
    show(csvBatch(2));
    auto* list = sidebar()->list();
    // The list takes up the new batch a little later, so the third card, the matching one, is
    // waited for before card 0 is used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->cards().size() == 3; }, 2000));
    EXPECT_TRUE(shownButton(list->cards()[0], "Apply Workflow")->isEnabled());
    EXPECT_EQ(page_->saveAsWorkflowBar(), nullptr);

    show(csvBatch(2, BatchRunState::running));
    EXPECT_FALSE(list->inputs().applyAllowed);
    EXPECT_FALSE(shownButton(list->cards()[0], "Apply Workflow")->isEnabled());

    // A finished run with no applied workflow is what brings up the save bar, its name suggested
    // from the run's configuration.
    BatchState done = csvBatch(2, BatchRunState::done);
    done.config = configOf(M::convertThenCompress, Op::csvToParquet);
    show(done);
    EXPECT_TRUE(list->inputs().applyAllowed);
    SaveAsWorkflowBar* bar = page_->saveAsWorkflowBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->nameField()->text(), "CSV → .zl");
    bar->nameField()->setText("Parquet nightly");
    test::runTask(bar->save());
    // The new workflow is appended after "c" and "j", hence index 2.
    ASSERT_EQ(workflows().state().size(), 3u);
    EXPECT_EQ(workflows().state()[2].name, "Parquet nightly");
    EXPECT_EQ(workflows().state()[2].config, done.config);
    // A fresh repository on the same folder reads the file again, which shows that the workflow
    // was written and not just held in memory.
    EXPECT_EQ(WorkflowRepository(home_.appDir()).loadAll().size(), 3u);
    EXPECT_FALSE(bar->isVisible());

    // Another finished state of the same run keeps the saved bar; a new run gets a fresh one.
    done.currentIndex = 2;
    show(done);
    EXPECT_EQ(page_->saveAsWorkflowBar(), bar);
    // An idle state drops the bar. The next finished state names "c" as applied, so there is
    // nothing new to save and no bar appears.
    show(csvBatch(2));
    EXPECT_EQ(page_->saveAsWorkflowBar(), nullptr);
    done.appliedWorkflowId = "c";
    show(done);
    EXPECT_EQ(page_->saveAsWorkflowBar(), nullptr);
}

// A change of the workflows that cannot be written is said on the page, and the list keeps what
// the file holds: new, edit and delete from the sidebar.
// A wide batch page over the workflows stored in a folder, with the list shown.
struct PageOnStore {
    // The store is a folder apart from the home folder, so a test can spoil it without touching
    // the rest. Whatever the store should hold at loading must be there before construction,
    // because the first load happens here.
    explicit PageOnStore(const QString& store)
        : container({overrideWithValue(platformClientsProvider, platform.clients()),
                     overrideWithValue(credentialManagerProvider,
                                       std::make_shared<CredentialManager>(&platform.secureStorage, home.appDir())),
                     overrideWithValue(workflowRepositoryProvider, std::make_shared<const WorkflowRepository>(store))}) {
        test::runTask(workflows().firstLoad());
        page = new BatchPage(container, &window);
        window.resize(1600, 800);
        page->resize(1600, 800);
        window.show();
        // A fatal gtest assertion returns from its function and cannot be used in a constructor,
        // so this is a non-fatal check.
        EXPECT_TRUE(page->workflowSidebar()->showsList());
    }
    WorkflowsNotifier& workflows() { return container.notifier(workflowsProvider); }

    test::AppDataHome home;
    FakePlatform platform;
    ProviderContainer container;
    QWidget window;
    BatchPage* page = nullptr;
};

TEST(WorkflowSidebarWrites, AFailedWriteIsSaidAndTheListStaysAsStored) {
    setReducedMotionForTesting(true);
    QTemporaryDir work;
    const QString store = work.filePath("store");
    // Written while the folder is still usable, so the page loads one good workflow before writes
    // begin to fail.
    WorkflowRepository(store).saveAll({flow("c", M::compressOnly)});
    PageOnStore on(store);
    auto& workflows = on.workflows();
    BatchPage* page = on.page;
    // From here on the folder of the store cannot be made.
    ASSERT_TRUE(QDir(work.path()).rename("store", "gone"));
    // A plain file now occupies the path, so a folder of that name can be neither found nor
    // created there.
    test::writeAll(store, "a file where the folder was");

    // Creating and editing use the same dialog class, so the title tells them apart. Null after
    // two seconds means that it did not open.
    auto editor = [](const QString& title) -> WorkflowEditorDialog* {
        WorkflowEditorDialog* found = nullptr;
        QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<WorkflowEditorDialog*>(w); d && d->isVisible() && d->windowTitle() == title)
                    found = d;
            return found != nullptr;
        }, 2000);
        return found;
    };
    // Only the start of the message is compared, as the rest carries the details of the failure.
    auto said = [&] {
        return QTest::qWaitFor([&] { return currentFloatingMessage(page).startsWith("Workflow not written to disk: "); }, 3000);
    };

    shownButton(page->workflowSidebar(), "New")->click();
    WorkflowEditorDialog* created = editor("New Workflow");
    ASSERT_TRUE(created);
    created->nameField()->setText("Second");
    created->saveButton()->click();
    ASSERT_TRUE(said());
    EXPECT_EQ(workflows.state(), WorkflowList{flow("c", M::compressOnly)});

    auto* menu = page->workflowSidebar()->list()->findChild<SearchableSelectBase*>();
    ASSERT_TRUE(menu);
    showFloatingMessage(page, "");  // the next message is a new one
    menu->open();
    menu->chooseItem(0);  // Edit
    WorkflowEditorDialog* edited = editor("Edit Workflow");
    ASSERT_TRUE(edited);
    edited->nameField()->setText("Renamed");
    edited->saveButton()->click();
    ASSERT_TRUE(said());
    // The rename to "Renamed" was not stored, so the name is still the one flow() made from "c".
    EXPECT_EQ(workflows.state()[0].name, "Flow c");

    // Without clearing, the message left by the failed edit would satisfy said() before the
    // deletion had been tried.
    showFloatingMessage(page, "");
    // Looked up again because the cards may have been rebuilt since the edit, which would leave
    // the earlier pointer stale.
    menu = page->workflowSidebar()->list()->findChild<SearchableSelectBase*>();
    menu->open();
    menu->chooseItem(1);  // Delete
    // Deleting asks first, so the write is attempted only after the confirmation is pressed.
    QWidget* ask = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Delete Workflow") ask = w;
        return ask != nullptr;
    }, 2000));
    shownButton(ask, "Delete")->click();
    ASSERT_TRUE(said());
    EXPECT_EQ(workflows.state().size(), 1u);
    setReducedMotionForTesting(std::nullopt);
}

// A store that could not be read is said above the list, empty or not, instead of "No workflows yet"
// alone.
TEST(WorkflowSidebarStore, AnUnreadableStoreIsSaidAboveTheList) {
    setReducedMotionForTesting(true);
    QTemporaryDir work;
    const QString store = work.filePath("store");
    QDir().mkpath(store);
    // Valid JSON, but the id is a number and the entry has no other fields, so it cannot be read
    // as a workflow. It must be in place before the page loads the store.
    test::writeAll(QDir(store).filePath("fenwa_workflows.json"), "[{\"id\": 7}]");
    PageOnStore on(store);
    auto& workflows = on.workflows();
    BatchPage* page = on.page;
    ASSERT_TRUE(workflows.unreadable());
    const QString sentence =
        "The stored list of saved workflows could not be read and was kept as " + workflows.unreadable()->keptAs + ".";
    // Searched for on each call, since the list may replace the widget when it rebuilds.
    auto note = [&]() -> QWidget* { return page->workflowSidebar()->list()->findChild<QWidget*>("workflowsUnreadable"); };
    ASSERT_TRUE(note());
    EXPECT_TRUE(note()->isVisibleTo(page));
    EXPECT_EQ(note()->accessibleName(), sentence);
    EXPECT_TRUE(page->workflowSidebar()->list()->findChild<QWidget*>("noWorkflows"));

    // A successful addition replaces neither the note nor its wording: the user still needs to
    // know where the old list was kept. With no files in the batch there is no matching group, so
    // one workflow means one card.
    test::runTask(workflows.add(flow("c", M::compressOnly)));
    ASSERT_EQ(page->workflowSidebar()->list()->cards().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return note() && note()->isVisibleTo(page); }, 2000));
    EXPECT_EQ(note()->accessibleName(), sentence);
    setReducedMotionForTesting(std::nullopt);
}
