// What assistive technology is told by the shared widgets: every screen builds from these, so a
// fault here is met on every page.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

#include "core/providers.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/accessible_containers.h"
#include "widgets/control_accessible.h"
#include "widgets/file_drop_zone.h"
#include "widgets/screen_parts.h"
#include "widgets/segmented_buttons.h"
#include "widgets/stat_chip.h"
#include "widgets/tab_order.h"
#include "widgets/tap_control.h"
#include "test_support.h"

using namespace fenwa;

namespace {

class AccessibilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setAssetsDir(test::buildDir() + QStringLiteral("/data/assets"));
        registerAppFonts();
        setReducedMotionForTesting(true);
        ThemeHub::instance().apply(buildAppTheme(false, QStringLiteral("indigo")));
        installAccessibleContainers();
    }
};

QAccessibleInterface* face(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// Every object below `root` that reports itself showing, as a screen reader walks the tree.
QStringList showingNames(QAccessibleInterface* root, QAccessible::Role role) {
    QStringList names;
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* c = node->child(i);
            if (!c) continue;
            if (c->role() == role && !c->state().invisible) names << c->text(QAccessible::Name);
            visit(c);
        }
    };
    visit(root);
    return names;
}

QListView* listOf(const QStringList& rows, QWidget* parent) {
    auto* view = new QListView(parent);
    view->setModel(new QStringListModel(rows, view));
    return view;
}

// Qt's list rows report themselves showing whenever they lie inside the view's rectangle, even
// on a page or in a dialog that is hidden.
TEST_F(AccessibilityTest, HiddenPagesAndClosedDialogsShowNothing) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* stack = new QStackedWidget;
    auto* first = new QWidget;
    (new QVBoxLayout(first))->addWidget(new QPushButton(QStringLiteral("On the first page")));
    auto* second = new QWidget;
    (new QVBoxLayout(second))->addWidget(listOf({"a.csv", "b.csv"}, second));
    stack->addWidget(first);
    stack->addWidget(second);
    column->addWidget(stack);
    window.resize(300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    stack->setCurrentIndex(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(showingNames(face(&window), QAccessible::ListItem), QStringList({"a.csv", "b.csv"}));
    stack->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(showingNames(face(&window), QAccessible::ListItem), QStringList());
    EXPECT_EQ(showingNames(face(&window), QAccessible::Button), QStringList({"On the first page"}));
    EXPECT_EQ(face(stack)->childCount(), 1);
    EXPECT_EQ(face(stack)->indexOfChild(face(first)), 0);
    EXPECT_EQ(face(stack)->indexOfChild(face(second)), -1);

    // A dialog kept for its next use, as the open dialog is.
    QDialog dialog;
    (new QVBoxLayout(&dialog))->addWidget(listOf({"kept.csv"}, &dialog));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(showingNames(face(&dialog), QAccessible::ListItem), QStringList({"kept.csv"}));
    dialog.hide();
    EXPECT_EQ(face(&dialog)->role(), QAccessible::Dialog);
    EXPECT_EQ(face(&dialog)->childCount(), 0);
    EXPECT_EQ(showingNames(face(&dialog), QAccessible::ListItem), QStringList());
}

// A progress bar is read, not operated: its percentage is its description, and it offers no
// actions (with a value to set, the bridge offers Increase and Decrease).
TEST_F(AccessibilityTest, ProgressBarsAreReadNotOperated) {
    QProgressBar* bar = thinProgressBar(6, QStringLiteral("Upload progress"));
    std::unique_ptr<QProgressBar> owner(bar);
    QAccessibleInterface* a = face(bar);
    EXPECT_EQ(a->role(), QAccessible::ProgressBar);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Upload progress"));
    EXPECT_EQ(a->valueInterface(), nullptr);
    ASSERT_NE(a->actionInterface(), nullptr);
    EXPECT_EQ(a->actionInterface()->actionNames(), QStringList());
    EXPECT_EQ(a->text(QAccessible::Description), QString());  // indeterminate
    for (const auto& [fraction, shown] : std::vector<std::pair<double, QString>>{{0.455, "46%"}, {1.0, "100%"}, {0.001, "0%"}}) {
        setBarFraction(bar, fraction);
        EXPECT_EQ(a->text(QAccessible::Description), shown) << fraction;
    }
}

// A scroll area hands its Tab stop to what it holds; one named as a text to read keeps it.
TEST_F(AccessibilityTest, ScrollAreasAreTabStopsOnlyWhenNamed) {
    QScrollArea plain;
    QScrollArea reading;
    reading.setAccessibleName(QStringLiteral("Terms"));
    for (QScrollArea* area : {&plain, &reading}) {
        area->setWidget(new QPushButton(QStringLiteral("Inside")));
        area->ensurePolished();
    }
    EXPECT_EQ(plain.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(reading.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(plain.widget()->focusPolicy(), Qt::StrongFocus);

    // The focus on it is reported once, on the area, not again on the viewport it passes it through.
    reading.show();
    reading.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&reading));
    reading.setFocus();
    ASSERT_TRUE(reading.hasFocus());
    EXPECT_TRUE(face(&reading)->state().focused);
    EXPECT_FALSE(face(reading.viewport())->state().focused);
}

// A figure with its label is one text, read once.
TEST_F(AccessibilityTest, StatChipIsReadOnce) {
    StatChip chip(QStringLiteral("rows"), QStringLiteral("100000"));
    QAccessibleInterface* a = face(&chip);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("rows: 100000"));
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_TRUE(a->actionInterface() == nullptr || a->actionInterface()->actionNames().isEmpty());
}

// Segments of which one is chosen are radio buttons, both kinds of segmented row.
TEST_F(AccessibilityTest, SingleChoiceSegmentsAreRadioButtons) {
    SegmentedButtons themed({{QStringLiteral("Light"), std::nullopt}, {QStringLiteral("Dark"), std::nullopt}});
    std::unique_ptr<QWidget> plain(segmentedButtons({QStringLiteral("Ratio"), QStringLiteral("Speed")}, 0, [](int) {}));
    QList<QPushButton*> buttons = themed.findChildren<QPushButton*>() + plain->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 4);
    for (QPushButton* b : buttons) {
        QAccessibleInterface* a = face(b);
        EXPECT_EQ(a->role(), QAccessible::RadioButton) << b->text().toStdString();
        EXPECT_TRUE(a->state().checkable);
        EXPECT_EQ(a->state().checked, b->isChecked());
    }
    // Choosing one through its action unchecks the other.
    face(buttons[1])->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(face(buttons[1])->state().checked);
    EXPECT_FALSE(face(buttons[0])->state().checked);
    EXPECT_EQ(themed.selected(), 1);
}

// A control keeps its role whether or not it can be used now; while it cannot it is reported
// unavailable and offers no press. A leaf is read by its name alone.
TEST_F(AccessibilityTest, AControlThatCannotBeUsedNowKeepsItsRole) {
    TapControl chip;
    bool usable = true, on = true;
    int presses = 0;
    chip.onTap = [&] { ++presses; };
    auto* inner = new QLabel(QStringLiteral("COMPRESS"), &chip);
    (void)inner;
    setAccessibleControl(&chip, {.role = [] { return QAccessible::CheckBox; },
                                 .press = [&] { chip.tap(); },
                                 .selected = [&] { return on; },
                                 .enabled = [&] { return usable; },
                                 .leaf = true});
    chip.setAccessibleName(QStringLiteral("COMPRESS"));
    QAccessibleInterface* a = face(&chip);
    EXPECT_EQ(a->childCount(), 0);
    for (const bool now : {true, false}) {
        usable = now;
        on = !now;
        EXPECT_EQ(a->role(), QAccessible::CheckBox) << now;
        EXPECT_EQ(a->state().disabled, !now);
        EXPECT_TRUE(a->state().checkable);
        EXPECT_EQ(a->state().checked, !now);
        EXPECT_EQ(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()), now);
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    EXPECT_EQ(presses, 1);  // the press while it could not be used did nothing
}

// A focused drop zone shows it: its painting differs from the unfocused zone's.
TEST_F(AccessibilityTest, DropZoneShowsKeyboardFocus) {
    ProviderContainer container;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* zone = new FileDropZone(container, {.onFile = [](const QString&) {}, .title = QStringLiteral("Drop"),
                                              .subtitle = QStringLiteral("or browse")});
    auto* other = new QLineEdit;
    column->addWidget(zone);
    column->addWidget(other);
    window.resize(360, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    other->setFocus();
    QCoreApplication::processEvents();
    const QImage resting = zone->grab().toImage();
    zone->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(zone->hasFocus());
    EXPECT_NE(zone->grab().toImage(), resting);
}

// Tab goes the way the widgets read, whatever order they joined the window in: a body given to
// its card after the bar below was made comes before the bar.
TEST_F(AccessibilityTest, TabChainFollowsTheReadingOrder) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* header = new QPushButton(QStringLiteral("Header"));
    auto* card = new QWidget;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->addWidget(header);
    column->addWidget(card);
    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    auto* run = new QPushButton(QStringLiteral("Run"));
    auto* fresh = new QPushButton(QStringLiteral("Start Fresh"));
    barRow->addWidget(fresh);
    column->addWidget(bar);
    window.resize(300, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Joined later: the body of the card, a field put before the header, the run button put
    // before "Start Fresh".
    auto* body = new QWidget;
    auto* bodyRow = new QHBoxLayout(body);
    auto* field = new QLineEdit;
    auto* choose = new QPushButton(QStringLiteral("Choose"));
    bodyRow->addWidget(field);
    bodyRow->addWidget(choose);
    cardColumn->addWidget(body);
    auto* search = new QLineEdit;
    cardColumn->insertWidget(0, search);
    barRow->insertWidget(0, run);
    for (QWidget* w : {static_cast<QWidget*>(body), static_cast<QWidget*>(search), static_cast<QWidget*>(run)}) w->show();

    orderTabChain(&window);
    const QList<QWidget*> expected{search, header, field, choose, run, fresh};
    QList<QWidget*> chain;
    for (QWidget* w = search; chain.size() < expected.size(); w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) chain << w;
    EXPECT_EQ(chain, expected);
    // And Tab itself, from the first to the last and round.
    search->setFocus();
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i % expected.size()]) << i;
    }
}

}  // namespace
