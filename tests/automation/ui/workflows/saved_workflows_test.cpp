// The saved workflows of the batch page: which workflows need a cloud fix, match or can be
// applied; the list's sections, flags and header; the delete question; and the editor's faces,
// choices and result.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "automation/ui/workflows/saved_workflow_list.h"
#include "automation/ui/workflows/workflow_dialogs.h"
#include "automation/ui/workflows/workflow_editor_dialog.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/credential_manager.h"
#include "core/platform/fake_platform.h"
#include "model/navigation_state.h"
#include "widgets/searchable_select.h"
#include "app_data_home.h"
#include "await.h"
#include "../../../cloud/print_qstring.h"
#include "screen_test_util.h"

using namespace fenwa;
using test::shownOf;
using M = BatchPipelineMode;
using P = CloudProviderType;
using Op = ConversionOp;

namespace {

// Builds a workflow whose name follows from its id, so id "1" is "Flow 1" in cards and dialog
// texts. By default it holds csvToParquet, no provider, no profile and an empty prefix; each test
// sets just the parts its rule depends on.
SavedWorkflow workflow(const QString& id, M mode, Op op = Op::csvToParquet, std::optional<P> provider = std::nullopt,
                       std::optional<QString> profileId = std::nullopt, QString prefix = {}) {
    SavedWorkflow w;
    w.id = id;
    w.name = "Flow " + id;
    // A fixed time makes two calls with the same arguments build equal workflows. The editor test
    // relies on this when it compares createdAt with that of a newly built workflow.
    w.createdAt = 1'700'000'000'000'000;
    w.config.mode = mode;
    w.config.conversionOp = op;
    w.config.cloudProviderType = provider;
    w.config.cloudProfileId = profileId;
    w.config.cloudRemotePrefix = prefix;
    return w;
}

QStringList labelTexts(QWidget* root) {
    QStringList t;
    for (QLabel* l : shownOf<QLabel>(root))
        if (!l->text().isEmpty()) t << l->text();
    return t;
}

QStringList buttonTexts(QWidget* root) {
    QStringList t;
    for (QPushButton* b : shownOf<QPushButton>(root)) t << b->text();
    return t;
}

// Returns the first button with exactly this text, or nullptr. Several cards can show the same
// button, so pass a single card as root to reach its own; loops over cards use the nullptr to skip
// those without the action.
QPushButton* buttonOf(QWidget* root, const QString& text) {
    for (QPushButton* b : shownOf<QPushButton>(root))
        if (b->text() == text) return b;
    return nullptr;
}

// Keeps order and duplicates, so a workflow that stands in two sections is listed twice.
QStringList cardNames(const QList<SavedWorkflowCard*>& cards) {
    QStringList names;
    for (auto* c : cards) names << c->workflow().name;
    return names;
}

}  // namespace

TEST(SavedWorkflowRules, CloudFixMatchingAndApply) {
    // The second argument of cloudProfile is the verification. So s3 has one unverified and one
    // verified profile, gcs has only an unverified one, and azure has no entry at all: the three
    // situations the cases below choose between.
    const ProfilesByProvider profiles{{P::s3, {test::cloudProfile("a", false), test::cloudProfile("b", true)}},
                                      {P::gcs, {test::cloudProfile("g", false)}}};
    // With a cloud step, the provider needs a verified profile, and a profile that is named must
    // itself be verified. Case 5 names "a" and needs a fix although "b" is verified; case 8 names
    // none, so "b" is enough.
    const struct {
        SavedWorkflow w;
        bool needsFix;
    } fixes[] = {
        {workflow("1", M::compressOnly, Op::csvToParquet, P::gcs), false},  // no cloud step, provider ignored
        {workflow("2", M::compressThenCloud), true},                         // no provider
        {workflow("3", M::cloudOnly, Op::csvToParquet, P::gcs), true},       // only unverified profiles
        {workflow("4", M::cloudOnly, Op::csvToParquet, P::azure), true},     // provider without entry
        {workflow("5", M::fullPipeline, Op::csvToParquet, P::s3, "a"), true},  // chosen profile not verified
        {workflow("6", M::fullPipeline, Op::csvToParquet, P::s3, "gone"), true},
        {workflow("7", M::convertThenCloud, Op::csvToParquet, P::s3, "b"), false},
        {workflow("8", M::decompressThenCloud, Op::csvToParquet, P::s3), false},  // verified, no profile chosen
    };
    for (const auto& c : fixes) EXPECT_EQ(workflowNeedsCloudFix(c.w, profiles), c.needsFix) << c.w.id.toStdString();

    // The stored jsonToCsv kind must not count here, since compressOnly does not convert. The
    // source format is therefore empty and the workflow matches a csv batch as well as no batch.
    const SavedWorkflow compress = workflow("c", M::compressOnly, Op::jsonToCsv);
    const SavedWorkflow csv = workflow("p", M::convertOnly, Op::csvToParquet);
    const SavedWorkflow json = workflow("j", M::convertThenCompress, Op::jsonToCsv);
    EXPECT_EQ(workflowSourceFormat(compress), std::nullopt);
    EXPECT_EQ(workflowSourceFormat(json), "json");
    EXPECT_TRUE(matchesBatchFormat(compress, QString("csv")));
    EXPECT_TRUE(matchesBatchFormat(compress, std::nullopt));
    EXPECT_TRUE(matchesBatchFormat(csv, QString("csv")));
    EXPECT_FALSE(matchesBatchFormat(json, QString("csv")));
    // A converting workflow needs a known batch format: without one it does not match, unlike the
    // compress workflow above.
    EXPECT_FALSE(matchesBatchFormat(csv, std::nullopt));

    EXPECT_TRUE(canApplyWorkflow(compress, std::nullopt, false));
    // The same workflow matches csv, so the true in the third argument is the only thing that
    // refuses it here.
    EXPECT_FALSE(canApplyWorkflow(compress, QString("csv"), true));
    EXPECT_TRUE(canApplyWorkflow(csv, QString("csv"), false));
    // The kind reads json while the batch is csv, so the format mismatch alone refuses it.
    EXPECT_FALSE(canApplyWorkflow(json, QString("csv"), false));
    EXPECT_FALSE(canApplyWorkflow(csv, std::nullopt, false));
}

// Puts a list in a host window and records every callback as a line of text in calls_, so a test
// can check which action ran, for which workflow id and in which order. Callbacks arrive only
// after settle(), because the list defers them past the click.
class WorkflowListFaces : public ::testing::Test {
protected:
    WorkflowListFaces()
        : list_({.apply = [this](const SavedWorkflow& w) { calls_ << "apply " + w.id; },
                 .edit = [this](const SavedWorkflow& w) { calls_ << "edit " + w.id; },
                 .remove = [this](const QString& id) { calls_ << "delete " + id; },
                 .create = [this] { calls_ << "new"; }},
                &host_) {
        host_.resize(300, 900);
        list_.resize(210, 900);
        host_.show();
    }
    // Actions run after the press that asked for them.
    void settle() { QCoreApplication::processEvents(); }
    QWidget host_;  // a parent, as in the sidebar: the list takes any width it is given
    // Declared after host_ so that it is destroyed first and detaches from its parent. In the
    // other order the host would delete a child that is a member and not on the heap.
    SavedWorkflowList list_;
    // Constructed after list_, whose callbacks write to it, so no callback may run before the
    // fixture is fully built.
    QStringList calls_;
};

TEST_F(WorkflowListFaces, EmptyListShowsOnlyTheHeaderAndItsText) {
    list_.setInputs({});
    EXPECT_EQ(labelTexts(&list_), (QStringList{"Workflows", "No workflows yet.\nRun a batch and save it."}));
    EXPECT_EQ(buttonTexts(&list_), QStringList{"New"});
    buttonOf(&list_, "New")->click();
    // Still empty right after the click: this pins down that the callback is queued and not called
    // from inside the button's own click.
    EXPECT_TRUE(calls_.isEmpty());
    settle();
    EXPECT_EQ(calls_, QStringList{"new"});
}

TEST_F(WorkflowListFaces, WithoutABatchOnlyAllAtFullOpacityAndNoApply) {
    // No batchFormat is given, which stands for no batch. The applied id is "2", so the flag must
    // land on the second card only.
    list_.setInputs({.workflows = {workflow("1", M::compressOnly), workflow("2", M::convertOnly)}, .appliedId = "2"});
    const QStringList labels = labelTexts(&list_);
    EXPECT_TRUE(labels.contains("All (2)"));
    EXPECT_FALSE(labels.filter("Matching").size());
    EXPECT_EQ(list_.allSectionOpacity(), 1.0);
    // Full opacity means no graphics effect is installed at all, not one set to 1.0.
    EXPECT_EQ(list_.findChild<QWidget*>("allWorkflowsSection")->graphicsEffect(), nullptr);
    EXPECT_FALSE(buttonTexts(&list_).contains("Apply Workflow"));
    // Without a "Matching" section each workflow has a single card, so the mark appears once. With
    // a batch, an applied workflow that matches would have a card in both sections.
    EXPECT_EQ(labels.count("Applied"), 1);
    const auto cards = list_.cards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_FALSE(cards[0]->flags().applied);
    EXPECT_TRUE(cards[1]->flags().applied);
    EXPECT_TRUE(labelTexts(cards[1]).contains("Applied"));
}

TEST_F(WorkflowListFaces, ACsvBatchSplitsMatchingFromAllDimmed) {
    // Against a csv batch, "c" matches because it does not convert, "p" because it reads csv, and
    // "j" does not because it reads json.
    const WorkflowList flows{workflow("c", M::compressOnly), workflow("p", M::convertOnly, Op::csvToParquet),
                             workflow("j", M::convertOnly, Op::jsonToCsv)};
    list_.setInputs({.workflows = flows, .batchFormat = "csv"});
    const QStringList labels = labelTexts(&list_);
    EXPECT_TRUE(labels.contains("Matching (2)"));
    EXPECT_TRUE(labels.contains("All (3)"));
    const auto cards = list_.cards();
    // cards() returns the matching section first and then the full one: 2 + 3 = 5 cards, with
    // "Flow c" and "Flow p" in both. Indexes in these tests depend on that order.
    EXPECT_EQ(cardNames(cards), (QStringList{"Flow c", "Flow p", "Flow c", "Flow p", "Flow j"}));
    // The flag belongs to the card's section, not to the workflow: the cards for "c" and "p" at
    // indexes 2 and 3 are not flagged although the same workflows match.
    for (int i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i]->flags().matching, i < 2) << i;
    EXPECT_DOUBLE_EQ(list_.allSectionOpacity(), 0.38);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(list_.findChild<QWidget*>("allWorkflowsSection")->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.38);
    // Only the matching cards carry an action line.
    QList<QPushButton*> applies;
    for (auto* c : cards)
        if (auto* b = buttonOf(c, "Apply Workflow")) applies << b;
    ASSERT_EQ(applies.size(), 2);
    EXPECT_TRUE(applies[0]->isEnabled());
    // The buttons were collected in card order, so the second one belongs to "Flow p".
    applies[1]->click();
    settle();
    EXPECT_EQ(calls_, QStringList{"apply p"});
    EXPECT_FALSE(canApplyWorkflow(flows[2], QString("csv"), false));

    // While a run is alive nothing can be applied.
    list_.setInputs({.workflows = flows, .batchFormat = "csv", .applyAllowed = false});
    // Asks for the cards again after setInputs instead of reusing the earlier pointers, which a
    // rebuild of the list may have made invalid.
    for (auto* c : list_.cards()) {
        if (auto* b = buttonOf(c, "Apply Workflow")) {
            EXPECT_FALSE(b->isEnabled());
        }
    }
}

TEST_F(WorkflowListFaces, CloudFixAndAppliedCards) {
    const ProfilesByProvider profiles{{P::s3, {test::cloudProfile("a", false), test::cloudProfile("b", true)}}};
    // All three match csv since none converts. "u" names the unverified profile "a" and needs a
    // fix, "v" names none and is covered by the verified "b", and "w" has no cloud step.
    const WorkflowList flows{workflow("u", M::compressThenCloud, Op::csvToParquet, P::s3, "a", "batch/2024/"),
                             workflow("v", M::compressThenCloud, Op::csvToParquet, P::s3),
                             workflow("w", M::compressOnly)};
    list_.setInputs({.workflows = flows, .batchFormat = "csv", .appliedId = "w", .profiles = profiles});
    const auto cards = list_.cards();
    // Three matching cards followed by the same three in "All", so index 3 is "u" again.
    ASSERT_EQ(cards.size(), 6);
    EXPECT_TRUE(cards[0]->flags().needsCloudFix);
    EXPECT_TRUE(labelTexts(cards[0]).contains("Cloud config missing"));
    EXPECT_TRUE(labelTexts(cards[0]).contains("batch/2024/"));
    EXPECT_EQ(buttonTexts(cards[0]), QStringList{"Fix Workflow"});
    EXPECT_FALSE(cards[1]->flags().needsCloudFix);
    EXPECT_EQ(buttonTexts(cards[1]), QStringList{"Apply Workflow"});
    EXPECT_TRUE(labelTexts(cards[2]).contains("Applied"));
    // An applied workflow has no action line even in the matching section: the "Applied" label
    // stands instead of a button.
    EXPECT_TRUE(buttonTexts(cards[2]).isEmpty());
    // In "All" the fix card keeps its warning but has no action line.
    EXPECT_TRUE(labelTexts(cards[3]).contains("Cloud config missing"));
    EXPECT_TRUE(buttonTexts(cards[3]).isEmpty());
    // The fix button has no callback of its own; it goes through edit, which is why "edit u" is
    // expected.
    buttonOf(cards[0], "Fix Workflow")->click();
    settle();
    EXPECT_EQ(calls_, QStringList{"edit u"});

    // The profile loses its verification: the second card now needs a fix too.
    list_.setInputs({.workflows = flows, .batchFormat = "csv", .appliedId = "w",
                     .profiles = {{P::s3, {test::cloudProfile("a", false), test::cloudProfile("b", false)}}}});
    // "v" itself did not change. Its state follows from the profiles passed in, so new inputs
    // alone must turn Apply into Fix.
    EXPECT_EQ(buttonTexts(list_.cards()[1]), QStringList{"Fix Workflow"});
}

TEST_F(WorkflowListFaces, MenuEditsAndDeletesAndANarrowHeaderKeepsOnlyThePlus) {
    list_.setInputs({.workflows = {workflow("1", M::compressOnly)}});
    auto* menu = list_.cards()[0]->findChild<SearchableSelectBase*>();
    ASSERT_NE(menu, nullptr);
    menu->open();
    EXPECT_EQ(menu->visibleRows(), (QStringList{"Edit", "Delete"}));
    // The index is the position in visibleRows(), so 1 is "Delete" and 0 is "Edit". Both are
    // chosen before a single settle(), which also checks that the queued callbacks keep the order
    // of the choices.
    menu->chooseItem(1);
    menu->open();
    menu->chooseItem(0);
    settle();
    EXPECT_EQ(calls_, (QStringList{"delete 1", "edit 1"}));

    EXPECT_FALSE(list_.compactHeader());
    // At 90 the header is compact and at 100, further down, it is full again, so the switch lies
    // between these widths and must work in both directions.
    list_.resize(90, 600);
    // findChild also returns hidden widgets, so finding the icon proves nothing about the header;
    // the visibility checks do.
    auto* plus = list_.findChild<QToolButton*>("newWorkflowIcon");
    EXPECT_TRUE(plus->isVisibleTo(&list_));
    EXPECT_EQ(plus->toolTip(), "New Workflow");
    EXPECT_FALSE(labelTexts(&list_).contains("Workflows"));
    EXPECT_FALSE(buttonTexts(&list_).contains("New"));
    plus->click();
    settle();
    EXPECT_EQ(calls_.last(), "new");
    list_.resize(100, 600);
    EXPECT_FALSE(plus->isVisibleTo(&list_));
    EXPECT_TRUE(buttonTexts(&list_).contains("New"));
}

// ---- dialogs against a real store and cloud state ----

namespace {

// A workflow holding a spreadsheet kind cannot be applied: it says why and offers its fix.
TEST_F(WorkflowListFaces, AWorkbookWorkflowOffersItsFixInsteadOfApply) {
    const SavedWorkflow sheets = workflow("x", M::convertOnly, Op::xlsxToParquet);
    // The source format equals the batch format and the third argument is false, so the refusal
    // comes from the spreadsheet kind itself. A workflow can thus match a batch and still not be
    // applicable.
    EXPECT_FALSE(canApplyWorkflow(sheets, QString("xlsx"), false));
    list_.setInputs({.workflows = {sheets, workflow("y", M::compressOnly)}, .batchFormat = "xlsx"});
    const auto cards = list_.cards();
    ASSERT_EQ(cards.size(), 4);  // both match, both are in "All"
    auto* why = cards[0]->findChild<QWidget*>("workflowCannotRun");
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->isVisibleTo(cards[0]));
    EXPECT_TRUE(why->toolTip().startsWith("Excel → Parquet runs only on the Pipeline page")) << why->toolTip().toStdString();
    // The warning wraps: the card still fits the sidebar's column, its menu button in view.
    EXPECT_LE(cards[0]->minimumSizeHint().width(), list_.width() - 20) << cards[0]->minimumSizeHint().width();
    EXPECT_EQ(buttonTexts(cards[0]), QStringList{"Fix Workflow"});
    EXPECT_EQ(buttonTexts(cards[1]), QStringList{"Apply Workflow"});
    // The warning widget exists only on cards that need it, so its absence is checked as nullptr
    // and not as hidden.
    EXPECT_EQ(cards[1]->findChild<QWidget*>("workflowCannotRun"), nullptr);
    buttonOf(cards[0], "Fix Workflow")->click();
    settle();
    EXPECT_EQ(calls_, QStringList{"edit x"});
}

// Lets a test publish verified and unverified profiles directly. Each call passes a state in which
// only the profiles are set, so a test must list every provider it still wants.
class ScriptedCloud : public CloudNotifier {
public:
    void showProfiles(ProfilesByProvider profiles) { publish({.profilesByProvider = std::move(profiles)}); }
};

// Finds a dialog by its window title among the visible top-level windows. It returns nullptr while
// the dialog is not open yet, which makes it usable as a polling condition, and it skips a closed
// dialog with the same title that has not been deleted yet.
QWidget* openDialog(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}

}  // namespace

// Runs the dialogs on a container with a real workflow repository and credential manager in a test
// data directory, a fake platform and a scripted cloud state. Changes can therefore be checked
// twice: in the notifier's state and in what a new repository loads from the same directory.
class WorkflowDialogsTest : public ::testing::Test {
protected:
    WorkflowDialogsTest()
        : container_({overrideWithValue(platformClientsProvider, platform_.clients()),
                      overrideWithValue(credentialManagerProvider,
                                        std::make_shared<CredentialManager>(&platform_.secureStorage, home_.appDir())),
                      overrideWith(cloudNotifierProvider, [] { return std::make_unique<ScriptedCloud>(); }),
                      overrideWithValue(workflowRepositoryProvider,
                                        std::make_shared<const WorkflowRepository>(home_.appDir()))}) {
        // Both first loads are awaited before a test starts, so a late load cannot overwrite the
        // profiles it publishes or the workflows it adds.
        test::runTask(container_.notifier(cloudNotifierProvider).loaded());
        test::runTask(workflows().firstLoad());
        window_.resize(900, 700);
        window_.show();
    }
    // The cast holds only because the constructor overrides cloudNotifierProvider with a factory
    // that makes a ScriptedCloud.
    ScriptedCloud& cloud() { return static_cast<ScriptedCloud&>(container_.notifier(cloudNotifierProvider)); }
    WorkflowsNotifier& workflows() { return container_.notifier(workflowsProvider); }

    test::AppDataHome home_;
    // Must stand before container_: the credential manager held there keeps a raw pointer to this
    // object's secure storage, and reverse destruction takes the container down first.
    FakePlatform platform_;
    ProviderContainer container_;
    QWidget window_;
};

TEST_F(WorkflowDialogsTest, DeleteAsksFirstAndOnlyTheDeleteButtonRemoves) {
    test::runTask(workflows().add(workflow("1", M::compressOnly)));
    auto dialogs = std::make_shared<WorkflowScreenDialogs>(container_, &window_);
    // Three ways to leave the dialog without confirming. Each must end the question and leave the
    // one workflow in place.
    for (const QString how : {"Cancel", "escape", "close"}) {
        // The task starts at once and suspends while the dialog is open. The test therefore holds
        // it unfinished, waits for the window, answers it, and only then runs the task to its end.
        QCoro::Task<void> asking = confirmAndDeleteWorkflow(workflows(), dialogs, "1");
        QWidget* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialog("Delete Workflow")) != nullptr; }, 2000));
        EXPECT_TRUE(labelTexts(dialog).contains("Delete 'Flow 1'? This cannot be undone."));
        if (how == "Cancel") buttonOf(dialog, "Cancel")->click();
        else if (how == "escape") QTest::keyClick(dialog, Qt::Key_Escape);
        else dialog->close();
        test::runTask(std::move(asking));
        EXPECT_EQ(workflows().state().size(), 1u) << how.toStdString();
    }
    QCoro::Task<void> asking = confirmAndDeleteWorkflow(workflows(), dialogs, "1");
    QWidget* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = openDialog("Delete Workflow")) != nullptr; }, 2000));
    buttonOf(dialog, "Delete")->click();
    test::runTask(std::move(asking));
    EXPECT_TRUE(workflows().state().empty());
    // A new repository reads the directory again, which shows that the removal reached the storage
    // and not just the notifier.
    EXPECT_TRUE(WorkflowRepository(home_.appDir()).loadAll().empty());
}

TEST_F(WorkflowDialogsTest, NewWorkflowFaceAndTheModesThatAddSections) {
    // Published before the dialog is built. The provider select appears only after the mode
    // changes, since compressOnly has no cloud section.
    cloud().showProfiles({{P::s3, {test::cloudProfile("s", true)}}});
    WorkflowEditorDialog dialog(container_, std::nullopt, &window_);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "New Workflow");
    EXPECT_EQ(dialog.session().state().mode, M::compressOnly);
    auto* mode = dialog.findChild<SearchableSelectBase*>("workflowModeSelect");
    EXPECT_EQ(mode->shownText(), "Compress");
    EXPECT_EQ(dialog.findChild<SearchableSelectBase*>("workflowConversionSelect"), nullptr);
    EXPECT_EQ(dialog.findChild<SearchableSelectBase*>("workflowProviderSelect"), nullptr);
    QList<QCheckBox*> boxes = shownOf<QCheckBox>(&dialog);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), "Save compressed file locally");
    EXPECT_TRUE(boxes[0]->isChecked());
    EXPECT_EQ(dialog.saveButton()->text(), "Create");
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    // A name of spaces counts as empty. The name with text around it further down is accepted and
    // stored trimmed, as "Nightly".
    dialog.nameField()->setText("   ");
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    dialog.nameField()->setText("  Nightly  ");
    EXPECT_TRUE(dialog.saveButton()->isEnabled());

    mode->open();
    QStringList modes;
    for (M m : allValues<M>()) modes << label(m);
    EXPECT_EQ(mode->visibleRows(), modes);
    // The enum value serves as the row index. This works because the rows were just shown to be
    // all modes in allValues order, so the two orders must stay the same.
    mode->chooseItem(int(M::fullPipeline));
    // The sections for the new mode are looked up only after the event loop has run once.
    QCoreApplication::processEvents();
    EXPECT_NE(dialog.findChild<SearchableSelectBase*>("workflowConversionSelect"), nullptr);
    auto* provider = dialog.findChild<SearchableSelectBase*>("workflowProviderSelect");
    ASSERT_NE(provider, nullptr);
    // The only provider has a single profile: it is chosen with the provider, no profile select.
    provider->open();
    EXPECT_EQ(provider->visibleRows(), QStringList{"AWS S3"});
    provider->chooseItem(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.session().state().profileId, "s");
    EXPECT_EQ(dialog.findChild<SearchableSelectBase*>("workflowProfileSelect"), nullptr);
    QStringList boxTexts;
    for (QCheckBox* b : shownOf<QCheckBox>(&dialog)) boxTexts << b->text();
    EXPECT_EQ(boxTexts, (QStringList{"Save converted file locally", "Save compressed file locally"}));
    // Index 0 is "Save converted file locally", as the texts above show. Clearing it and leaving
    // the other checks that each box writes its own field.
    shownOf<QCheckBox>(&dialog)[0]->setChecked(false);
    auto* prefix = dialog.findChild<QLineEdit*>("workflowPrefixField");
    prefix->setText(" out/ ");

    dialog.saveButton()->click();
    ASSERT_TRUE(dialog.savedWorkflow());
    const SavedWorkflow w = *dialog.savedWorkflow();
    EXPECT_EQ(w.name, "Nightly");
    // A new workflow gets its id on saving: 32 lower-case hexadecimal digits.
    EXPECT_EQ(w.id.size(), 32);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(w.id).hasMatch());
    EXPECT_EQ(w.config.mode, M::fullPipeline);
    EXPECT_EQ(w.config.cloudProviderType, P::s3);
    EXPECT_EQ(w.config.cloudProfileId, "s");
    // Unlike the name, the prefix is stored as typed, with its spaces.
    EXPECT_EQ(w.config.cloudRemotePrefix, " out/ ");
    EXPECT_FALSE(w.config.saveConvertedLocally);
    EXPECT_TRUE(w.config.saveCompressedLocally);
}

// The conversion select offers what the runners can run; a stored spreadsheet kind shows as no
// choice with the reason, and holds Save until another kind is chosen.
TEST_F(WorkflowDialogsTest, TheConversionSelectLeavesOutTheSpreadsheetKinds) {
    WorkflowEditorDialog fresh(container_, std::nullopt, &window_);
    fresh.session().setMode(M::convertOnly);
    QCoreApplication::processEvents();
    auto* select = fresh.findChild<SearchableSelectBase*>("workflowConversionSelect");
    ASSERT_NE(select, nullptr);
    select->open();
    QStringList kinds;
    // Only rows with an arrow are conversion kinds; other rows of the select must not enter the
    // count.
    for (const QString& row : select->visibleRows())
        if (row.contains("→")) kinds << row;
    EXPECT_EQ(kinds.size(), 27) << kinds.join(" | ").toStdString();
    EXPECT_TRUE(kinds.filter("Excel").isEmpty()) << kinds.join(" | ").toStdString();
    EXPECT_TRUE(kinds.contains("CSV → Parquet"));
    select->close();

    // The workflow already has a name, "Flow 1", so the conversion is the only thing that can hold
    // Save here.
    WorkflowEditorDialog editing(container_, workflow("1", M::fullPipeline, Op::xlsxToCsv), &window_);
    editing.show();
    editing.session().setMode(M::convertOnly);
    // Delivers pending deleteLater() deletions now, so findChild cannot return a widget that has
    // been replaced and is just waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    select = editing.findChild<SearchableSelectBase*>("workflowConversionSelect");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->shownText(), "Select conversion");
    auto* why = editing.findChild<QLabel*>("workflowConversionRefusal");
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->text().startsWith("Excel → CSV runs only on the Pipeline page")) << why->text().toStdString();
    EXPECT_FALSE(editing.saveButton()->isEnabled());
    // A mode without a conversion does not run it: Save is offered again.
    editing.session().setMode(M::compressOnly);
    EXPECT_TRUE(editing.saveButton()->isEnabled());
    editing.session().setMode(M::convertOnly);
    // Going back to a converting mode holds Save again: the mode change in between neither
    // replaced nor accepted the stored spreadsheet kind.
    EXPECT_FALSE(editing.saveButton()->isEnabled());
    editing.session().setConversion(Op::csvToJson);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editing.saveButton()->isEnabled());
    EXPECT_EQ(editing.findChild<QLabel*>("workflowConversionRefusal"), nullptr);
    EXPECT_EQ(editing.findChild<SearchableSelectBase*>("workflowConversionSelect")->shownText(), "CSV → JSON");
}

TEST_F(WorkflowDialogsTest, CloudModeWithoutVerifiedProvidersShowsTheNotice) {
    // The gdrive profile is verified, yet the editor treats the provider as not available: the
    // stored choice is dropped on opening and the notice is shown, because the s3 profile is
    // unverified.
    cloud().showProfiles({{P::s3, {test::cloudProfile("x", false)}}, {P::gdrive, {test::cloudProfile("d", true)}}});
    WorkflowEditorDialog dialog(container_, workflow("1", M::cloudOnly, Op::csvToParquet, P::gdrive, "d"), &window_);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Edit Workflow");
    EXPECT_EQ(dialog.saveButton()->text(), "Save");
    EXPECT_EQ(dialog.session().state().provider, std::nullopt);
    EXPECT_TRUE(labelTexts(&dialog).contains("No verified cloud providers.\nSet one up first."));
    EXPECT_EQ(dialog.findChild<SearchableSelectBase*>("workflowProviderSelect"), nullptr);
    EXPECT_FALSE(dialog.saveButton()->isEnabled());

    // A profile verified elsewhere brings the provider select at once.
    cloud().showProfiles({{P::s3, {test::cloudProfile("x", true)}}});
    // Checked without running the event loop in between, so the open dialog must follow the
    // published state directly.
    EXPECT_NE(dialog.findChild<SearchableSelectBase*>("workflowProviderSelect"), nullptr);
    // A single available provider is offered but not chosen by itself, and Save stays off until
    // the user picks it.
    EXPECT_EQ(dialog.findChild<SearchableSelectBase*>("workflowProviderSelect")->shownText(), "Select provider");
    EXPECT_FALSE(dialog.saveButton()->isEnabled());

    cloud().showProfiles({});
    container_.notifier(settingsTabProvider).set(0);
    // Leaving for the settings closes the dialog as a cancel: there is no saved workflow, and
    // navigation moves to the cloud tab of the settings page.
    buttonOf(&dialog, "Go to Cloud")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.savedWorkflow(), std::nullopt);
    EXPECT_EQ(container_.read(settingsTabProvider), kCloudSettingsTab);
    EXPECT_EQ(container_.read(appNavProvider), AppNav::settings);
}

TEST_F(WorkflowDialogsTest, ProfileChoiceOnOpenAndOnProviderChange) {
    // The third argument marks "b" as the default profile. It stands second on purpose, so
    // choosing the default can be told apart from choosing the first.
    const ProfilesByProvider profiles{{P::s3, {test::cloudProfile("a", true), test::cloudProfile("b", true, true)}},
                                      {P::gcs, {test::cloudProfile("g", true)}},
                                      {P::azure, {test::cloudProfile("z", false)}}};
    cloud().showProfiles(profiles);
    using Case = std::pair<SavedWorkflow, std::pair<std::optional<P>, std::optional<QString>>>;
    // Each case pairs a stored workflow with the provider and profile the editor should start
    // with. A valid profile is kept, a missing one is replaced by the default or else the first,
    // and a provider without verified profiles is cleared together with its profile, even in case
    // 5, whose mode has no cloud step.
    const Case cases[] = {
        {workflow("1", M::cloudOnly, Op::csvToParquet, P::s3, "a"), {P::s3, "a"}},      // kept
        {workflow("2", M::cloudOnly, Op::csvToParquet, P::s3, "gone"), {P::s3, "b"}},   // the default instead
        {workflow("3", M::cloudOnly, Op::csvToParquet, P::gcs, "old"), {P::gcs, "g"}},  // the first instead
        {workflow("4", M::cloudOnly, Op::csvToParquet, P::azure, "z"), {std::nullopt, std::nullopt}},
        {workflow("5", M::compressOnly, Op::csvToParquet, P::azure, "z"), {std::nullopt, std::nullopt}},
    };
    for (const auto& [w, expected] : cases) {
        // The session needs only the workflow and the profiles, so the opening rules are checked
        // without a dialog.
        WorkflowEditorSession session(w, profiles);
        EXPECT_EQ(session.state().provider, expected.first) << w.id.toStdString();
        EXPECT_EQ(session.state().profileId, expected.second) << w.id.toStdString();
    }
    // Azure has an entry but no verified profile, so it is left out.
    EXPECT_EQ(verifiedProviders(profiles), (std::vector<P>{P::s3, P::gcs}));

    // A stored provider without verified profiles: none chosen, the message, Save off until one is picked.
    WorkflowEditorDialog dialog(container_, workflow("4", M::compressThenCloud, Op::csvToParquet, P::azure, "z"), &window_);
    dialog.show();
    auto* provider = dialog.findChild<SearchableSelectBase*>("workflowProviderSelect");
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->shownText(), "Select provider");
    EXPECT_FALSE(dialog.saveButton()->isEnabled());
    provider->open();
    EXPECT_EQ(provider->visibleRows(), (QStringList{"AWS S3", "Google Cloud"}));
    provider->chooseItem(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.session().state().profileId, "b");  // the default, though second
    auto* select = dialog.findChild<SearchableSelectBase*>("workflowProfileSelect");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->shownText(), "Profile b");
    EXPECT_TRUE(dialog.saveButton()->isEnabled());

    // Losing the verification while open keeps the choice.
    cloud().showProfiles({{P::s3, {test::cloudProfile("a", false), test::cloudProfile("b", false)}}, {P::gcs, {test::cloudProfile("g", true)}}});
    // Unverified profiles are dropped on opening but not while the dialog is in use, so Save still
    // works and stores "b".
    EXPECT_EQ(dialog.session().state().provider, P::s3);
    dialog.saveButton()->click();
    ASSERT_TRUE(dialog.savedWorkflow());
    // Editing keeps the id and creation time, so the result replaces the stored workflow instead
    // of standing beside it.
    EXPECT_EQ(dialog.savedWorkflow()->id, "4");
    EXPECT_EQ(dialog.savedWorkflow()->createdAt, workflow("4", M::compressOnly).createdAt);
    EXPECT_EQ(dialog.savedWorkflow()->config.cloudProfileId, "b");
}

TEST_F(WorkflowDialogsTest, EditorThroughTheFlowsStoresOnlyWhatIsSaved) {
    const SavedWorkflow w = workflow("1", M::compressOnly);
    test::runTask(workflows().add(w));
    auto dialogs = std::make_shared<WorkflowScreenDialogs>(container_, &window_);

    QCoro::Task<void> cancelled = editWorkflowViaEditor(workflows(), dialogs, w);
    auto* dialog = static_cast<WorkflowEditorDialog*>(nullptr);
    // The cast of a nullptr from openDialog is nullptr again, so the condition stays false until
    // the editor is open. The pointer is set anew for each dialog, since the earlier one must not
    // be used after its flow has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = qobject_cast<WorkflowEditorDialog*>(openDialog("Edit Workflow"))); }, 2000));
    dialog->nameField()->setText("Changed");
    buttonOf(dialog, "Cancel")->click();
    test::runTask(std::move(cancelled));
    // Compares the whole workflow, so no part of the cancelled edit, such as the name "Changed",
    // may have reached the state.
    EXPECT_EQ(workflows().state(), WorkflowList{w});

    QCoro::Task<void> saved = editWorkflowViaEditor(workflows(), dialogs, w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = qobject_cast<WorkflowEditorDialog*>(openDialog("Edit Workflow"))); }, 2000));
    dialog->nameField()->setText(" Renamed ");
    dialog->saveButton()->click();
    test::runTask(std::move(saved));
    // Still one entry: saving an edit replaces the workflow under its id. The name arrives
    // trimmed, both in the state and in what the repository loads.
    ASSERT_EQ(workflows().state().size(), 1u);
    EXPECT_EQ(workflows().state()[0].name, "Renamed");
    EXPECT_EQ(WorkflowRepository(home_.appDir()).loadAll()[0].name, "Renamed");

    QCoro::Task<void> added = addWorkflowViaEditor(workflows(), dialogs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = qobject_cast<WorkflowEditorDialog*>(openDialog("New Workflow"))); }, 2000));
    dialog->nameField()->setText("Second");
    dialog->saveButton()->click();
    test::runTask(std::move(added));
    ASSERT_EQ(workflows().state().size(), 2u);
    // A new workflow goes to the end of the list and gets an id of its own.
    EXPECT_EQ(workflows().state()[1].name, "Second");
    EXPECT_NE(workflows().state()[1].id, "1");
}
