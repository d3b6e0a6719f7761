// The Watch Folders tab: the dialog's rules and saving through the real notifier, the card's
// status faces and action rules, the delete question, and the panel's faces.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "../../../support/app_data_home.h"
#include "../../../support/await.h"
#include "../../../support/test_support.h"
#include "automation/ui/watch/watch_folder_card.h"
#include "automation/ui/watch/watch_folder_dialog.h"
#include "automation/ui/watch/watch_folders_panel.h"
#include "automation/ui/workflow_stage_tags.h"
#include "model/navigation_state.h"
#include "model/workflows_notifier.h"
#include "theme/app_theme.h"

using namespace fenwa;
using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;
using St = WatchFolderStatus;

namespace {

// A top-level dialog that is showing, by its title.
QDialog* shownDialog(const QString& title) {
    // The title must match exactly and the dialog must be visible, so a dialog that is closed but
    // not yet deleted is not found. That lets the tests wait for both the opening and the closing.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title) return d;
    return nullptr;
}

// Matches the accessible name as well as the text, so buttons that show only an icon can be found.
// isVisibleTo(root) asks about visibility inside root, so it does not depend on root being on the
// screen. Returns null when nothing matches; a caller that clicks at once relies on a match.
QAbstractButton* buttonIn(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(root) && (b->text() == text || b->accessibleName() == text)) return b;
    return nullptr;
}

// Compares the whole text of one label, not a part of it. A false result therefore means that no
// single label reads exactly so, and not that the words are absent.
bool shows(QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root) && (l->text() == text || l->accessibleName() == text)) return true;
    return false;
}

// Runs the real notifiers and repositories on temporary directories, so the tests go through the
// store files. Only the place of the watch folder store and the watch timing are overridden.
class WatchScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        for (const char* sub : {"watch", "out", "other"}) QDir(work_.path()).mkdir(sub);
        // The override below keeps its own copy of this path, because the provider calls it later,
        // when SetUp has already returned.
        const QString appDir = home_.appDir();
        QDir().mkpath(appDir);
        container_ = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(watchFolderRepositoryProvider,
                         [appDir](Ref&) -> WatchFolderRepositoryPtr { return std::make_shared<WatchFolderRepository>(appDir); }),
            overrideWithValue(watchTimingProvider, WatchTiming{100ms, 20ms}),
        });
    }
    void TearDown() override {
        // Dialogs go first because they work with the container that is dropped next. Those on a
        // test's own stack are already destroyed when TearDown runs, so what is left are the ones
        // a panel opened on the heap.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) delete w;
        container_.reset();
        // Waits for outstanding writes, so that none lands after the temporary directories have
        // been removed with the fixture.
        waitUntil([] { return PendingWrites::pending() == 0; });
    }

    ProviderContainer& c() { return *container_; }
    // Only builds the path. The folders "watch", "out" and "other" exist from SetUp; any other
    // name would point to nothing.
    QString path(const QString& name) const { return work_.filePath(name); }
    // Shows the dialog with every field valid.
    void fill(WatchFolderDialog& dialog, const QString& workflowId) {
        dialog.show();
        // The two number fields are left alone: they start at 5 and 3, which are valid.
        dialog.nameInput()->setText("Inbox");
        dialog.watchInput()->setText(path("watch"));
        dialog.outputInput()->setText(path("out"));
        dialog.chooseWorkflow(workflowId);
    }
    WatchFolderNotifier& folders() { return c().notifier(watchFoldersProvider); }
    // Gives a copy of the current list, and an empty one while the list is loading or has failed.
    // A test that expects "nothing was added" therefore waits for ready() first, or the check
    // would pass for the wrong reason.
    std::vector<WatchFolderState> list() { return c().read(watchFoldersProvider).valueOr({}); }

    // Stores a workflow through the real notifier and runs the task to its end, so the workflow
    // can be chosen as soon as this returns. The defaults give one that a watch folder can run.
    SavedWorkflow addWorkflow(const QString& name, BatchPipelineMode mode = BatchPipelineMode::compressOnly,
                              ConversionOp op = ConversionOp::csvToParquet) {
        PipelineConfig config = defaultPipelineConfig();
        config.mode = mode;
        config.conversionOp = op;
        SavedWorkflow w = SavedWorkflow::create(config, name);
        runTask(c().notifier(workflowsProvider).add(w));
        return w;
    }
    // Builds a state by hand for the card tests, without storing the folder, so any mix of status
    // and counts can be shown. The default workflow id "gone" belongs to no stored workflow.
    WatchFolderState stateOf(St status, qint64 processed = 0, qint64 failed = 0,
                             std::optional<QString> lastError = std::nullopt, QString workflowId = QStringLiteral("gone")) {
        WatchFolderState s;
        s.folder = WatchFolder::create("Inbox", path("watch"), workflowId, path("out"));
        s.status = status;
        s.processedCount = processed;
        s.failedCount = failed;
        s.lastError = std::move(lastError);
        return s;
    }

    // Members are destroyed in reverse order, so the container would go before the directories it
    // writes to even if TearDown had not dropped it.
    QTemporaryDir work_;
    test::AppDataHome home_;
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace

TEST(WatchFolderFormTest, RulesOfEveryField) {
    // Each case lists only the errors it expects; fields left out must have none. Both bounds
    // count as valid: 1 and 3600 seconds, 0 and 10 retries. An emptied number field fails with the
    // lower bound's message. 4294967296 is 2 to the power of 32, which would wrap to 0 in 32 bits
    // and pass as a valid number of retries.
    const struct {
        WatchFolderForm form;
        WatchFolderForm::Errors errors;
    } cases[] = {
        // every text empty: the number fields keep 5 and 3 and pass
        {{}, {.name = "Name is required", .watchPath = "Watch directory is required",
              .workflow = "Please select a workflow", .outputPath = "Output directory is required"}},
        {{.name = "  ", .watchPath = "\t", .workflowId = "w", .outputPath = " "},
         {.name = "Name is required", .watchPath = "Watch directory is required", .outputPath = "Output directory is required"}},
        {{.name = "a", .watchPath = "/w", .workflowId = "w", .debounceSecs = "0", .maxRetries = "0", .outputPath = "/o"},
         {.debounceSecs = "Min 1 second"}},
        {{.name = "a", .watchPath = "/w", .workflowId = "w", .debounceSecs = "", .maxRetries = "", .outputPath = "/o"},
         {.debounceSecs = "Min 1 second", .maxRetries = "Min 0"}},
        {{.name = "a", .watchPath = "/w", .workflowId = "w", .debounceSecs = "1", .maxRetries = "10", .outputPath = "/o"}, {}},
        {{.name = "a", .watchPath = "/w", .workflowId = "w", .debounceSecs = "3600", .maxRetries = "3", .outputPath = "/o"}, {}},
        {{.name = "a", .watchPath = "/w", .workflowId = "w", .debounceSecs = "3601", .maxRetries = "11", .outputPath = "/o"},
         {.debounceSecs = "Max 3600 seconds", .maxRetries = "Max 10"}},
        // too long for any integer: above the bound, not a crash or a wrap-around
        {{.name = "a", .watchPath = "/w", .workflowId = "w", .debounceSecs = "99999999999999999999999",
          .maxRetries = "4294967296", .outputPath = "/o"},
         {.debounceSecs = "Max 3600 seconds", .maxRetries = "Max 10"}},
        {{.name = "a", .watchPath = "/w", .workflowId = "w", .debounceSecs = "-5", .maxRetries = "-1", .outputPath = "/o"},
         {.debounceSecs = "Min 1 second", .maxRetries = "Min 0"}},
    };
    for (const auto& c : cases) {
        const WatchFolderForm::Errors e = c.form.validate();
        EXPECT_EQ(e, c.errors) << c.form.debounceSecs.toStdString() << " " << c.form.maxRetries.toStdString();
        // Ties the summary to the single fields: an error that any() forgot would let a faulty
        // form through unnoticed.
        EXPECT_EQ(e.any(), c.errors.any());
    }
}

TEST_F(WatchScreensTest, AddingValidatesOnPressThenSavesTrimmedValues) {
    const SavedWorkflow first = addWorkflow("Compress reports");
    const SavedWorkflow second = addWorkflow("Convert exports", BatchPipelineMode::convertOnly);
    // The list is loaded before the dialog opens, so the empty list checked further down really
    // means that nothing was saved.
    runTask(folders().ready());
    WatchFolderDialog dialog(c(), std::nullopt);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Add Watch Folder");
    EXPECT_EQ(dialog.saveButton()->text(), "Add");
    EXPECT_LE(dialog.width(), 480);
    EXPECT_TRUE(dialog.shownErrors().isEmpty());  // nothing is checked before the press
    EXPECT_FALSE(dialog.workflowSelect()->value());
    EXPECT_EQ(dialog.workflowSelect()->shownText(), "Select a saved workflow");
    dialog.workflowSelect()->open();
    // The order of these rows matters later: chooseItem(1) picks "Convert exports", the second
    // one.
    EXPECT_EQ(dialog.workflowSelect()->visibleRows(), (QStringList{"Compress reports", "Convert exports"}));
    dialog.workflowSelect()->close();

    // The first press on an untouched form reports the four missing fields together. The number
    // fields raise no error because they already hold 5 and 3.
    dialog.saveButton()->click();
    EXPECT_EQ(dialog.shownErrors(), (QStringList{"Name is required", "Watch directory is required",
                                                  "Please select a workflow", "Output directory is required"}));
    EXPECT_EQ(dialog.debounceInput()->text(), "5");
    EXPECT_EQ(dialog.retriesInput()->text(), "3");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(list().empty());

    // The number fields take digits only.
    dialog.debounceInput()->clear();
    // Typed keys pass through the field's input check one at a time, so "-" and "a" are refused
    // and "12" remains. setText() would go round that check, which is why real key presses are
    // used here.
    QTest::keyClicks(dialog.debounceInput(), "-1a2");
    EXPECT_EQ(dialog.debounceInput()->text(), "12");

    dialog.nameInput()->setText("  Reports inbox ");
    dialog.watchInput()->setText(" " + path("watch") + "  ");
    dialog.outputInput()->setText(path("out") + " ");
    // Zero is the lowest valid number of retries, and it must be stored as 0 rather than taken for
    // "not set".
    dialog.retriesInput()->setText("0");
    dialog.workflowSelect()->open();
    dialog.workflowSelect()->chooseItem(1);
    EXPECT_EQ(dialog.workflowSelect()->shownText(), "Convert exports");
    dialog.saveButton()->click();
    EXPECT_TRUE(dialog.shownErrors().isEmpty());
    // Saving runs asynchronously, so the dialog closes some time after the click. The wait is an
    // ASSERT because the lines below read the first entry of the list.
    ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(list().size(), 1u);
    const WatchFolder saved = list()[0].folder;
    EXPECT_EQ(saved.name, "Reports inbox");
    EXPECT_EQ(saved.watchPath, path("watch"));
    EXPECT_EQ(saved.outputPath, path("out"));
    EXPECT_EQ(saved.workflowId, second.id);
    // This is the 12 that was left over from typing "-1a2".
    EXPECT_EQ(saved.debounceSecs, 12);
    EXPECT_EQ(saved.maxRetries, 0);
    EXPECT_EQ(saved.id.size(), 32);
    EXPECT_EQ(list()[0].status, St::watching);
    // A second repository on the same directory reads the file afresh, so this compares what was
    // stored and not what the notifier holds in memory. The whole folder is compared, so each
    // field that equality covers must survive the trip through the file.
    EXPECT_EQ(WatchFolderRepository(home_.appDir()).loadAll(), std::vector<WatchFolder>{saved});
}

// A workflow a watch folder cannot run (it converts workbooks) is not offered, and the dialog says
// so; a folder that holds one is told why under the field when it is saved.
TEST_F(WatchScreensTest, WorkbookWorkflowsAreNotOfferedAndSayWhy) {
    const SavedWorkflow plain = addWorkflow("Compress reports");
    const SavedWorkflow sheets = addWorkflow("Sheets to CSV", BatchPipelineMode::convertOnly, ConversionOp::xlsxToCsv);
    runTask(folders().ready());
    WatchFolderDialog dialog(c(), std::nullopt);
    dialog.show();
    dialog.workflowSelect()->open();
    EXPECT_EQ(dialog.workflowSelect()->visibleRows(), QStringList{"Compress reports"});
    dialog.workflowSelect()->close();
    EXPECT_TRUE(dialog.workflowNote()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.workflowNote()->text(),
              "Workflows with an Excel conversion run on the Pipeline page only and are not listed.");

    // The folder is built directly, past the form's rules, to get one that already holds a
    // workbook workflow.
    WatchFolderDialog editing(c(), WatchFolder::create("Inbox", path("watch"), sheets.id, path("out")));
    editing.show();
    // The workflow still exists, but it is not among the rows offered, so the field shows its
    // placeholder.
    EXPECT_EQ(editing.workflowSelect()->shownText(), "Select a saved workflow");
    editing.saveButton()->click();
    // Name and paths came with the folder, so the workflow is the only thing left to complain
    // about. The ASSERT guards the [0] on the next line.
    ASSERT_EQ(editing.shownErrors().size(), 1);
    EXPECT_TRUE(editing.shownErrors()[0].startsWith("Excel → CSV runs only on the Pipeline page"))
        << editing.shownErrors()[0].toStdString();
    EXPECT_TRUE(editing.isVisible());

    // Without such workflows there is no note.
    runTask(c().notifier(workflowsProvider).remove(sheets.id));
    // The first dialog is still open and is not rebuilt here: its note must follow the workflow
    // list while the dialog is showing.
    EXPECT_FALSE(dialog.workflowNote()->isVisibleTo(&dialog));
    (void)plain;
}

TEST_F(WatchScreensTest, DebounceAboveAnHourIsRefusedWithItsMessage) {
    const SavedWorkflow w = addWorkflow("Compress");
    runTask(folders().ready());
    WatchFolderDialog dialog(c(), std::nullopt);
    fill(dialog, w.id);
    // setText() does not run the field's input check, so values above the bounds reach the rules
    // of the form, which have to refuse them on save.
    dialog.debounceInput()->setText("86400");
    dialog.retriesInput()->setText("25");
    dialog.saveButton()->click();
    EXPECT_EQ(dialog.shownErrors(), (QStringList{"Max 3600 seconds", "Max 10"}));
    EXPECT_TRUE(list().empty());
    // The bounds themselves are valid, so the same dialog can be saved after this correction; the
    // errors of the first press must not block the second.
    dialog.debounceInput()->setText("3600");
    dialog.retriesInput()->setText("10");
    dialog.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return list().size() == 1; }));
    EXPECT_EQ(list()[0].folder.debounceSecs, 3600);
    EXPECT_EQ(list()[0].folder.maxRetries, 10);
}

// A failing add (the workflow vanished meanwhile) keeps the dialog open with the user's input.
TEST_F(WatchScreensTest, FailedSaveKeepsTheDialogAndItsInput) {
    const SavedWorkflow w = addWorkflow("Compress");
    runTask(folders().ready());
    WatchFolderDialog dialog(c(), std::nullopt);
    fill(dialog, w.id);
    // The workflow goes away after it was chosen, so the form still holds an id and passes its own
    // rules. The failure then comes from the notifier's add.
    runTask(c().notifier(workflowsProvider).remove(w.id));
    // Runs save() itself to its end instead of clicking, so the failure has been handled by the
    // time the checks run. After a mere click, the dialog would also be visible simply because
    // saving had not finished.
    runTask(dialog.save());
    EXPECT_TRUE(dialog.isVisible());
    // The saving state must be undone after a failure, or the user could not press the button
    // again.
    EXPECT_FALSE(dialog.isSaving());
    EXPECT_TRUE(dialog.saveButton()->isEnabled());
    EXPECT_EQ(dialog.saveButton()->text(), "Add");
    EXPECT_EQ(dialog.nameInput()->text(), "Inbox");
    EXPECT_TRUE(list().empty());
}

TEST_F(WatchScreensTest, EditingKeepsIdentityAndAVanishedWorkflowStaysTheValue) {
    const SavedWorkflow kept = addWorkflow("Compress");
    runTask(folders().ready());
    // The last two arguments are the 7 seconds and 2 retries that the dialog must show. The
    // workflow id belongs to no workflow that was ever stored.
    WatchFolder original = WatchFolder::create("Inbox", path("watch"), "deleted-workflow", path("out"), 7, 2);
    // A last run is set so that the test can tell whether an edit keeps it; it is not a field of
    // the form and could easily be lost.
    original = original.copyWith({.lastRunAt = original.createdAt + 1000});
    // Adding a folder whose workflow is missing fails, as the test above shows. So it goes in with
    // an existing workflow, and the update that follows swaps in the missing one, which is
    // accepted but puts the folder in error.
    runTask(folders().add(original.copyWith({.workflowId = kept.id})));
    runTask(folders().update(original));  // its workflow is gone now
    ASSERT_EQ(list()[0].status, St::error);

    WatchFolderDialog dialog(c(), list()[0].folder);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Edit Watch Folder");
    EXPECT_EQ(dialog.saveButton()->text(), "Save");
    EXPECT_EQ(dialog.nameInput()->text(), "Inbox");
    EXPECT_EQ(dialog.debounceInput()->text(), "7");
    EXPECT_EQ(dialog.retriesInput()->text(), "2");
    EXPECT_EQ(dialog.workflowSelect()->shownText(), "Select a saved workflow");
    // The field shows its placeholder, yet the form keeps the stored id. Saving another change
    // must not quietly wipe the workflow or be refused because none is picked.
    EXPECT_EQ(dialog.form().workflowId, "deleted-workflow");

    dialog.nameInput()->setText("Renamed ");
    dialog.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
    // A copy, because list() returns a new vector on each call; it is used again below to open the
    // second dialog.
    WatchFolderState s = list()[0];
    EXPECT_EQ(s.folder.name, "Renamed");
    EXPECT_EQ(s.folder.id, original.id);
    EXPECT_EQ(s.folder.createdAt, original.createdAt);
    EXPECT_EQ(s.folder.lastRunAt, original.lastRunAt);
    EXPECT_EQ(s.status, St::error);  // saved without a workflow picked: still in error

    // Picking the kept workflow and saving puts the folder back to watching.
    WatchFolderDialog again(c(), s.folder);
    again.show();
    again.chooseWorkflow(kept.id);
    again.saveButton()->click();
    // Waits for the status and not for the dialog to close, since the status is what this step is
    // about.
    ASSERT_TRUE(waitUntil([&] { return list()[0].status == St::watching; }));
    EXPECT_EQ(list()[0].folder.workflowId, kept.id);
}

TEST_F(WatchScreensTest, BrowseReplacesTheFieldOnlyWithAChosenFolder) {
    WatchFolderDialog dialog(c(), std::nullopt);
    std::optional<QString> answer = path("other");
    QStringList titles;
    // Stands in for the system's folder dialog. It reads answer through a reference, so the test
    // changes the reply between the two presses; an empty reply stands for a cancelled choice.
    dialog.setFolderPicker([&](QWidget*, QString title) -> QCoro::Task<std::optional<QString>> {
        titles << title;
        co_return answer;
    });
    dialog.show();
    dialog.watchInput()->setText("typed");
    dialog.browseWatchButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.watchInput()->text() == path("other"); }));
    answer.reset();
    dialog.outputInput()->setText("kept");
    dialog.browseOutputButton()->click();
    // Gives the cancelled choice a turn of the event loop, in which a wrong change to the field
    // could show up.
    QTest::qWait(0);
    EXPECT_EQ(dialog.outputInput()->text(), "kept");
    // The second title proves that the picker was really asked. Without it, "kept" would also pass
    // if the button did nothing.
    EXPECT_EQ(titles, (QStringList{"Select watch directory", "Select output directory"}));
}

// Status, pill, dot and actions of every status.
TEST_F(WatchScreensTest, CardFacesFollowTheStatus) {
    // The four flags stand for a pulsing dot, edit enabled, pause visible and resume visible. A
    // processing folder has neither pause nor resume and cannot be edited; idle, error and paused
    // all offer resume.
    const struct {
        St status;
        QString label;
        bool pulsing, edit, pause, resume;
    } cases[] = {
        {St::idle, "Idle", false, true, false, true},
        {St::watching, "Watching", true, true, true, false},
        {St::processing, "Processing", true, false, false, false},
        {St::error, "Error", false, true, false, true},
        {St::paused, "Paused", false, true, false, true},
    };
    // With motion reduced the dot might stand still in every status, so motion is forced on for
    // this test.
    setReducedMotionForTesting(false);
    WatchFolderCard card(c(), stateOf(St::idle));
    card.resize(900, 60);
    card.show();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label.toStdString());
        card.setState(stateOf(k.status));
        EXPECT_EQ(card.statusPill()->text(), k.label);
        EXPECT_EQ(card.dot()->isPulsing(), k.pulsing);
        if (!k.pulsing) {
            // A dot that stops must return to full strength. The order of the cases matters here:
            // error follows processing, so the dot has just been pulsing and could be caught half
            // faded.
            EXPECT_EQ(card.dot()->opacity(), 1.0);
        }
        EXPECT_EQ(card.editButton()->isEnabled(), k.edit);
        EXPECT_EQ(card.pauseButton()->isVisibleTo(&card), k.pause);
        EXPECT_EQ(card.resumeButton()->isVisibleTo(&card), k.resume);
        // Delete is there in every status; the pause/resume slot keeps its width when empty.
        EXPECT_TRUE(card.deleteButton()->isEnabled());
        // Qt posts layout work as an event. Delivering just these events brings the geometry up to
        // date without running the whole event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // right() is the last pixel inside, so the + 1 turns the difference into a width. It has
        // to be 108 in every status, including processing, where the slot between the two buttons
        // is empty; otherwise the buttons would jump.
        EXPECT_EQ(card.deleteButton()->geometry().right() - card.editButton()->geometry().left() + 1, 108);
    }
    // Only EXPECTs stand above, so this reset is reached even after a failed check.
    setReducedMotionForTesting(std::nullopt);
}

TEST_F(WatchScreensTest, CardCountersWorkflowAndErrors) {
    const SavedWorkflow w = addWorkflow("Compress");
    WatchFolderCard card(c(), stateOf(St::watching, 12, 0, std::nullopt, w.id));
    card.show();
    EXPECT_EQ(card.processedLabel()->accessibleName(), "12 done");
    // The column holds different widgets in different cases. The cast gives null if it is not the
    // row of stage tags, and the ASSERT stops the test before the pointer is used.
    auto* tags = qobject_cast<WorkflowStageTags*>(card.pipelineColumn());
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tags->tags(), workflowStageTags(w.config));
    EXPECT_FALSE(card.errorIcon()->isVisibleTo(&card));
    EXPECT_FALSE(card.cloudWarning()->isVisibleTo(&card));
    EXPECT_EQ(card.borderColor(), withAlpha(appColors().neutral, 0.08));

    card.setState(stateOf(St::watching, 12, 3, std::nullopt, w.id));
    // The failed part appears only once there is something to count: with 0 failures the label
    // above was just "12 done".
    EXPECT_EQ(card.processedLabel()->accessibleName(), "12 done · 3 failed");

    // The workflow is deleted: the column says so and the error's text is the icon's tooltip.
    runTask(c().notifier(workflowsProvider).remove(w.id));
    // The card is given a new state after the removal, as it would be when the notifier puts the
    // folder in error.
    card.setState(stateOf(St::error, 12, 3, QString::fromUtf8(kWorkflowDeletedMessage), w.id));
    EXPECT_TRUE(shows(&card, "Workflow removed"));
    EXPECT_TRUE(card.errorIcon()->isVisibleTo(&card));
    EXPECT_EQ(card.errorIcon()->toolTip(), QString::fromUtf8(kWorkflowDeletedMessage));
    EXPECT_TRUE(card.resumeButton()->isVisibleTo(&card));
    EXPECT_EQ(card.borderColor(), withAlpha(currentTheme().scheme.error, 0.25));
}

// The Processed column is as wide as the longest count needs on one line (at least 70), so
// "3 done · 1 failed" never wraps after "1"; the same width on every card.
TEST_F(WatchScreensTest, TheProcessedColumnFitsTheLongestCount) {
    // Three lengths of text: "3 done", "3 done · 1 failed" and the long one with six and four
    // digits. The last is also in error, so its icon is visible too and must not take room from
    // the count.
    const std::vector<WatchFolderState> states = {
        stateOf(St::watching, 3), stateOf(St::watching, 3, 1),
        stateOf(St::error, 123456, 7890, QStringLiteral("Disk full"))};
    // A short count alone does not shrink the column: the width stays at its minimum.
    EXPECT_EQ(watchFolderProcessedWidth({states[0]}), WatchFolderColumns::processed);
    const int width = watchFolderProcessedWidth(states);
    TextStyle bold = currentTheme().text.bodySmall;
    // The text is measured at weight 600, since heavier letters are wider and a measure in the
    // normal weight could come out too small.
    bold.weight = 600;
    for (const WatchFolderState& s : states) {
        WatchFolderCard card(c(), s);
        card.setProcessedWidth(width);
        card.resize(1000, 80);
        card.show();
        QCoreApplication::processEvents();
        QLabel* label = card.processedLabel();
        const QString text = watchFolderProcessedText(s);
        SCOPED_TRACE(text.toStdString());
        // The inside of the label must hold the whole text on one line. The next check compares
        // with the label's own size hint, which also covers what the label adds around its text.
        EXPECT_GE(label->contentsRect().width(), QFontMetrics(bold.font()).horizontalAdvance(text));
        EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_EQ(card.errorIcon()->isVisibleTo(&card), s.status == St::error);
    }
}

TEST_F(WatchScreensTest, CloudNoteShowsUntilTheNextRunClearsIt) {
    const SavedWorkflow w = addWorkflow("Compress to S3", BatchPipelineMode::compressThenCloud);
    const QString note = "Cloud upload unavailable: Exception: S3 credentials not configured";
    WatchFolderCard card(c(), stateOf(St::watching, 0, 2, note, w.id));
    card.show();
    EXPECT_TRUE(card.cloudWarning()->isVisibleTo(&card));
    // Without the "Exception: " prefix, and saying where the files of this upload mode went.
    EXPECT_TRUE(shows(&card, "Cloud upload unavailable — new files go to _failed (S3 credentials not configured)."));
    // The raw note must not appear as it was stored; the line above is its reworded form.
    EXPECT_FALSE(shows(&card, note));
    EXPECT_FALSE(card.errorIcon()->isVisibleTo(&card));
    EXPECT_EQ(card.borderColor(), withAlpha(appColors().warning, 0.25));
    // Starts from another tab, so that the cloud tab found after the click was set by the click
    // and not left over.
    c().notifier(settingsTabProvider).set(0);
    buttonIn(&card, "Fix in Settings →")->click();
    EXPECT_EQ(c().read(appNavProvider), AppNav::settings);
    EXPECT_EQ(c().read(settingsTabProvider), kCloudSettingsTab);

    // Why files of the last run failed: the same line, without the way to the cloud settings.
    card.setState(stateOf(St::watching, 0, 3, QString("Failed: b.csv: Cannot create the output folder /x"), w.id));
    // This message does not come from a cloud upload, so it is shown word for word and offers no
    // button to the cloud settings.
    EXPECT_TRUE(shows(&card, "Failed: b.csv: Cannot create the output folder /x"));
    EXPECT_FALSE(buttonIn(&card, "Fix in Settings →"));
    card.setState(stateOf(St::error, 0, 3, QString("Failed to start watcher: Exception: no inotify"), w.id));
    // Here "Exception: " stands in the middle of the message and is kept. Only a message that
    // starts with it loses it, as the last of these checks shows.
    EXPECT_EQ(card.errorIcon()->toolTip(), "Failed to start watcher: Exception: no inotify");
    card.setState(stateOf(St::error, 0, 3, QString("Exception: no inotify"), w.id));
    EXPECT_EQ(card.errorIcon()->toolTip(), "no inotify");

    // A new run carries no error text, so the note goes as soon as the folder is processing and
    // stays away when it is back to watching, although the failed count is still 2.
    card.setState(stateOf(St::processing, 0, 2, std::nullopt, w.id));
    EXPECT_FALSE(card.cloudWarning()->isVisibleTo(&card));
    card.setState(stateOf(St::watching, 3, 2, std::nullopt, w.id));
    EXPECT_FALSE(card.cloudWarning()->isVisibleTo(&card));
    EXPECT_EQ(card.borderColor(), withAlpha(appColors().neutral, 0.08));
}

// Pause and resume go to the notifier; delete asks first, and only "Delete" removes.
TEST_F(WatchScreensTest, CardActionsThroughThePanel) {
    const SavedWorkflow w = addWorkflow("Compress");
    WatchFoldersPanel panel(c());
    panel.resize(1000, 600);
    panel.show();
    // The panel first has to load the list, so the empty face is waited for rather than expected
    // at once.
    ASSERT_TRUE(waitUntil([&] { return panel.face() == WatchFoldersPanel::Face::empty; }));
    EXPECT_FALSE(panel.header()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.addButton()->isVisibleTo(&panel));
    EXPECT_TRUE(shows(&panel, "No watch folders yet"));

    runTask(folders().add(WatchFolder::create("Inbox", path("watch"), w.id, path("out"))));
    runTask(folders().add(WatchFolder::create("Second", path("other"), w.id, path("out"))));
    // No wait is needed: the panel must already follow the list when the add tasks are done.
    ASSERT_EQ(panel.face(), WatchFoldersPanel::Face::list);
    EXPECT_TRUE(panel.header()->isVisibleTo(&panel));
    ASSERT_EQ(panel.cards().size(), 2);
    // This pointer is used through the rest of the test. That works only because the panel keeps
    // one card per folder and updates it instead of building new ones.
    WatchFolderCard* card = panel.cards()[0];
    EXPECT_EQ(card->state().folder.name, "Inbox");

    card->pauseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return list()[0].status == St::paused; }));
    EXPECT_EQ(panel.cards()[0], card);  // the same card follows its folder
    EXPECT_TRUE(card->resumeButton()->isVisibleTo(card));
    // Pausing is kept in the folder's own settings, not just in its current status, and resuming
    // must set it back.
    EXPECT_FALSE(list()[0].folder.isEnabled);
    card->resumeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return list()[0].status == St::watching; }));
    EXPECT_TRUE(list()[0].folder.isEnabled);

    card->deleteButton()->click();
    QDialog* ask = nullptr;
    // The condition also stores the dialog it finds, so ask points to the visible one afterwards.
    // The question opens asynchronously after the click.
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog("Delete Watch Folder")) != nullptr; }));
    EXPECT_TRUE(shows(ask, "Remove \"Inbox\"?\n\nThe watched directory is not deleted — only this configuration."));
    buttonIn(ask, "Cancel")->click();
    ASSERT_TRUE(waitUntil([&] { return !shownDialog("Delete Watch Folder"); }));
    // One more turn of the event loop, so that a removal wrongly started by "Cancel" has a chance
    // to happen before the count is checked.
    QTest::qWait(0);
    EXPECT_EQ(list().size(), 2u);

    // Delete works while the folder is processing.
    folders().setStatus(list()[0].folder.id, St::processing, std::nullopt);
    ASSERT_TRUE(card->deleteButton()->isEnabled());
    card->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return (ask = shownDialog("Delete Watch Folder")) != nullptr; }));
    buttonIn(ask, "Delete")->click();
    // First the stored list loses the folder, then the panel is given time to drop its card; the
    // two are waited for separately, so a failure tells which one is stuck.
    ASSERT_TRUE(waitUntil([&] { return list().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return panel.cards().size() == 1; }));
    EXPECT_EQ(panel.cards()[0]->state().folder.name, "Second");
    // Removing the configuration must leave the user's directory on the disk, as the question
    // promises.
    EXPECT_TRUE(QDir(path("watch")).exists());
}

TEST_F(WatchScreensTest, EditAndAddOpenTheDialog) {
    const SavedWorkflow w = addWorkflow("Compress");
    runTask(folders().add(WatchFolder::create("Inbox", path("watch"), w.id, path("out"))));
    WatchFoldersPanel panel(c());
    panel.show();
    // The list was loaded when the folder was added, so the panel shows its card at once and no
    // wait is needed.
    ASSERT_EQ(panel.cards().size(), 1);
    panel.cards()[0]->editButton()->click();
    QDialog* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (edit = shownDialog("Edit Watch Folder")) != nullptr; }));
    // The cast is unchecked and relies on the title: only a WatchFolderDialog is expected to carry
    // it.
    EXPECT_EQ(static_cast<WatchFolderDialog*>(edit)->nameInput()->text(), "Inbox");
    // A QPointer turns null when its object is deleted, which lets the test see the deletion
    // without touching a dangling pointer.
    QPointer<QDialog> editGone(edit);
    edit->reject();
    EXPECT_TRUE(waitUntil([&] { return editGone.isNull(); }));  // a closed dialog is deleted
    panel.addButton()->click();
    QDialog* add = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (add = shownDialog("Add Watch Folder")) != nullptr; }));
    EXPECT_TRUE(static_cast<WatchFolderDialog*>(add)->nameInput()->text().isEmpty());
    QPointer<QDialog> addGone(add);
    add->reject();
    EXPECT_TRUE(waitUntil([&] { return addGone.isNull(); }));
}

// A damaged store is neither "No watch folders yet" nor "Workflow removed": the panel says the
// stored list could not be read and where it was kept.
TEST_F(WatchScreensTest, AnUnreadableWatchFolderStoreIsSaidAboveTheEmptyState) {
    const QString stored = QDir(home_.appDir()).filePath("fenwa_watch_folders.json");
    // This is valid JSON but not a valid folder: the id is a number and the other fields are
    // missing. Such a store must count as unreadable and not as an empty list.
    test::writeAll(stored, "[{\"id\": 1}]");
    WatchFoldersPanel panel(c());
    panel.resize(1000, 600);
    panel.show();
    ASSERT_TRUE(waitUntil([&] { return panel.face() == WatchFoldersPanel::Face::empty; }));
    const std::optional<UnreadableStore> unreadable = folders().unreadable();
    ASSERT_TRUE(unreadable);
    // The kept file must hold exactly the text that was stored, so that nothing the user had is
    // lost.
    EXPECT_EQ(test::readAll(unreadable->keptAs), "[{\"id\": 1}]");
    ASSERT_TRUE(panel.unreadableNote());
    EXPECT_TRUE(panel.unreadableNote()->isVisibleTo(&panel));
    EXPECT_EQ(panel.unreadableNote()->accessibleName(),
              "The stored list of watch folders could not be read and was kept as " + unreadable->keptAs + ".");
    // The note stays through a change of theme, once.
    const AppTheme before = currentTheme();
    // Switches to the opposite brightness and back, so the panel goes through two theme changes
    // and the theme is left as it was for later tests.
    ThemeHub::instance().apply(buildAppTheme(!before.dark, QStringLiteral("ocean")));
    ThemeHub::instance().apply(before);
    // Exactly one widget with this name may remain, and it must be the one the panel hands out.
    // The check waits because old widgets may go only in a later turn of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return panel.findChildren<QWidget*>("watchFoldersUnreadable").size() == 1 && panel.unreadableNote() &&
               panel.unreadableNote()->isVisibleTo(&panel);
    }));
}

TEST_F(WatchScreensTest, FoldersOfAnUnreadableWorkflowStoreAreNotShownAsRemoved) {
    const WatchFolder folder = WatchFolder::create("Inbox", path("watch"), "w1", path("out"));
    // Written before the panel asks for the list, so the container loads this folder from the
    // disk.
    WatchFolderRepository(home_.appDir()).saveAll({folder});
    // The text breaks off in the middle, so it is not valid JSON. It still names "w1", the
    // workflow of the folder, which is the reason the card must not claim that the workflow was
    // removed.
    test::writeAll(QDir(home_.appDir()).filePath("fenwa_workflows.json"), "[{\"id\": \"w1\"");
    WatchFoldersPanel panel(c());
    panel.resize(1000, 600);
    panel.show();
    ASSERT_TRUE(waitUntil([&] { return panel.face() == WatchFoldersPanel::Face::list; }));
    // The two stores fail separately: the folder list itself was read without trouble, so the
    // panel has no note and the card alone tells about the workflows.
    EXPECT_FALSE(panel.unreadableNote());
    const std::optional<UnreadableStore> unreadable = c().notifier(workflowsProvider).unreadable();
    ASSERT_TRUE(unreadable);
    ASSERT_EQ(panel.cards().size(), 1);
    WatchFolderCard* card = panel.cards()[0];
    EXPECT_FALSE(shows(card, "Workflow removed"));
    EXPECT_TRUE(shows(card, "Unreadable"));
    EXPECT_EQ(card->pipelineColumn()->toolTip(), unreadableWorkflowsSentence(*unreadable));
    // Without its workflow the folder cannot run, so it is in error; the tooltip below says where
    // the unreadable file was kept and how to go on.
    EXPECT_EQ(list()[0].status, St::error);
    EXPECT_EQ(card->errorIcon()->toolTip(), "The saved workflows could not be read (kept as " + unreadable->keptAs +
                                                ") — re-assign a workflow to resume");
}

TEST(WatchFoldersPanelTest, LoadFailureShowsItsText) {
    test::AppDataHome home;
    ProviderContainer c;  // no repository: the list cannot be built
    WatchFoldersPanel panel(c);
    panel.show();
    // The failure is not known yet right after show(), so the panel must start in its loading face
    // and change only once the provider has failed.
    EXPECT_EQ(panel.face(), WatchFoldersPanel::Face::loading);
    ASSERT_TRUE(waitUntil([&] { return panel.face() == WatchFoldersPanel::Face::error; }));
    EXPECT_TRUE(shows(&panel, "Failed to load watch folders"));
    // The reason itself is shown in a label of its own below the general sentence.
    EXPECT_TRUE(shows(&panel, QString::fromLatin1(kWatchFolderRepositoryNotOverridden)));
    EXPECT_TRUE(panel.addButton()->isVisibleTo(&panel));
}

TEST(WatchFoldersPanelTest, LongTextsAreCutToTheirLines) {
    const QFont font = currentTheme().text.bodySmall.font();
    // 400 words of five characters, less the last blank, make 1999 characters: far more than four
    // lines of 300 pixels can hold.
    const QString longText = QString("word ").repeated(400).trimmed();
    const QString cut = elideToLines(longText, font, 300, 4);
    EXPECT_TRUE(cut.endsWith(QChar(0x2026)));
    EXPECT_LT(cut.size(), longText.size());
    // The cut text is laid out again by Qt in a box of the same width and ample height, so the
    // height that comes back is not limited by the box and shows the real number of lines.
    const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, 300, 10000), Qt::TextWordWrap, cut);
    EXPECT_LE(box.height(), QFontMetrics(font).lineSpacing() * 4);
    // A text that fits comes back unchanged, without an ellipsis.
    EXPECT_EQ(elideToLines("short", font, 300, 4), "short");
    // A path without blanks breaks anywhere into two lines, the second cut.
    const QString path = "/tmp/" + QString("a_very_long_folder_name").repeated(8) + "/inbox";
    // The path is 195 characters long and has no blank to break at, so wrapping by words would
    // leave it on one line. The result joins its lines with a newline, which is why it can be
    // split here.
    const QStringList lines = elideToLines(path, font, 200, 2, QTextOption::WrapAnywhere).split('\n');
    ASSERT_EQ(lines.size(), 2);
    // The first line is a plain beginning of the path, with no hyphen or other sign put in at the
    // break; only the last line is shortened.
    EXPECT_TRUE(path.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(lines[1]), 200);
}
