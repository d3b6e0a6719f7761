/*
 * Exercises the shell from its plain width and shortcut rules up to the root widget, by showing
 * real widgets and checking them against the providers behind them. A typical test builds a
 * ProviderContainer, hangs a widget on it, sends keys, clicks or provider changes, and then reads
 * the widget, the provider or the preferences file on disk. The container is declared before the
 * widgets that use it, so that it outlives them. HOME, the reduced-motion flag, the current theme
 * and the count of pending writes are shared by the whole process: the fixture sets the first two
 * before each of its tests and lets writes end afterwards. Work that finishes later is polled for
 * with a time limit rather than slept for.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "core/pending_writes.h"
#include "compression/compression_notifier.h"
#include "core/preferences.h"
#include "model/settings_notifiers.h"
#include "shell/app_shell.h"
#include "shell/shell_pages.h"
#include "shell/root_component.h"
#include "shell/section_pages.h"
#include "shell/shell_providers.h"
#include "shell/terms_screen.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "shell/theme_mode_button.h"
#include "widgets/floating_message.h"
#include "widgets/tab_order.h"
#include "app_data_home.h"
#include "await.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// Polls until no write is pending and returns false if some still are after the 5000 ms limit.
// Callers that go on to read the file at once should check the result; the others use it only to
// let the queue drain.
bool settleWrites() { return test::waitUntil([] { return PendingWrites::pending() == 0; }, 5000); }

// Gives each test its own home folder. A test may turn reduced motion off without turning it back
// on, because SetUp sets it again before the next one.
class ShellTest : public ::testing::Test {
protected:
    // Runs once for the suite, as both calls set state for the process. The assets folder is set
    // first, so that it is known by the time the fonts are registered.
    static void SetUpTestSuite() {
        setAssetsDir(test::buildDir() + QStringLiteral("/data/assets"));
        registerAppFonts();
    }
    void SetUp() override {
        qputenv("HOME", home_.path().toUtf8());  // the MCP file goes under HOME
        setReducedMotionForTesting(true);
    }
    // TearDown runs before home_ is destroyed, so writes still under way can end while their
    // folder is in use by this test and do not spill into the next one.
    void TearDown() override { settleWrites(); }
    QString prefsPath() const { return home_.appDir() + QStringLiteral("/fenwa_preferences.json"); }
    test::AppDataHome home_;
};

// Delivers the key straight to the target and returns once it is handled, so the caller can check
// the outcome on its next line. It needs no keyboard focus or active window, and sends no matching
// release.
void press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &e);
}

}  // namespace

TEST(ShellLayoutRulesTest, LayoutModeByWidth) {
    // The limits belong to the wider mode: 600 is already the rail and 900 already the full
    // sidebar. 599.9 still gives the bottom bar, which shows that the width is not rounded before
    // it is compared.
    const std::pair<double, FenwaLayoutMode> cases[] = {
        {0, FenwaLayoutMode::bottomNav},   {599, FenwaLayoutMode::bottomNav},  {599.9, FenwaLayoutMode::bottomNav},
        {600, FenwaLayoutMode::navRail},   {899, FenwaLayoutMode::navRail},    {900, FenwaLayoutMode::fullSidebar},
        {2000, FenwaLayoutMode::fullSidebar},
    };
    for (const auto& [w, mode] : cases) EXPECT_EQ(layoutModeForWidth(w), mode) << w;
}

// Modifiers have to match exactly, except that the keypad flag is ignored: Ctrl+1 from the number
// pad still means pipeline, while Ctrl+Shift+1 means nothing. Escape counts only without
// modifiers, and Ctrl+4 is left unassigned between its neighbours.
TEST(ShellLayoutRulesTest, ShortcutTable) {
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Row {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<ShellShortcut> expected;
    };
    const Row rows[] = {
        {Qt::Key_1, ctrl, ShellShortcut::pipeline},
        {Qt::Key_2, ctrl, ShellShortcut::history},
        {Qt::Key_3, ctrl, ShellShortcut::help},
        {Qt::Key_4, ctrl, std::nullopt},
        {Qt::Key_5, ctrl, ShellShortcut::batch},
        {Qt::Key_6, ctrl, ShellShortcut::decompress},
        {Qt::Key_Comma, ctrl, ShellShortcut::settings},
        {Qt::Key_1, ctrl | Qt::ShiftModifier, std::nullopt},
        {Qt::Key_1, ctrl | Qt::AltModifier, std::nullopt},
        {Qt::Key_1, ctrl | Qt::MetaModifier, std::nullopt},
        {Qt::Key_1, ctrl | Qt::KeypadModifier, ShellShortcut::pipeline},
        {Qt::Key_1, Qt::NoModifier, std::nullopt},
        {Qt::Key_Escape, Qt::NoModifier, ShellShortcut::escape},
        {Qt::Key_Escape, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Escape, ctrl, std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(shellShortcutFor(r.key, r.mods), r.expected) << r.key << " " << r.mods.toInt();
}

TEST_F(ShellTest, ShortcutsMoveSectionsAndEscapeOnlyWhileRunning) {
    // Both variables are captured by reference in the override below, so they are declared before
    // the container and outlive it.
    bool running = false;
    int resets = 0;
    ProviderContainer c({overrideWithValue(
        cancellableRunProvider, CancellableRun{.running = [&] { return running; }, .cancel = [&] { ++resets; }})});
    AppShell shell(c);
    shell.resize(1100, 700);
    shell.show();
    QWidget* focus = &shell;

    press(focus, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(c.read(appNavProvider), AppNav::history);
    // Batch is not a section of its own: Ctrl+5 selects the pipeline section and its tab 1, so two
    // providers have to change.
    press(focus, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(c.read(appNavProvider), AppNav::pipeline);
    EXPECT_EQ(c.read(pipelineTabProvider), 1);
    // The page is fetched after the key press because the switcher shows a different page for each
    // section. Its tab controller has to agree with the provider, not just the provider with the
    // key.
    auto* section = qobject_cast<PipelineSection*>(shell.shellLayout()->switcher()->currentPage());
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->controller()->index(), 1);

    // Moves to Settings first so that the two ignored keys can be told apart from working ones:
    // had Ctrl+Shift+1 been taken for Ctrl+1, the section would now be pipeline.
    press(focus, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(c.read(appNavProvider), AppNav::settings);
    press(focus, Qt::Key_4, Qt::ControlModifier);
    press(focus, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c.read(appNavProvider), AppNav::settings);
    press(focus, Qt::Key_6, Qt::ControlModifier);
    EXPECT_EQ(c.read(appNavProvider), AppNav::decompress);
    press(focus, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(c.read(appNavProvider), AppNav::help);

    press(focus, Qt::Key_Escape);
    EXPECT_EQ(resets, 0);  // idle, verifying, done or error: nothing
    // Only the variable changes; the provider is not set again. The second Escape therefore
    // cancels only if the shell calls running() at the moment of the key press.
    running = true;
    press(focus, Qt::Key_Escape);
    EXPECT_EQ(resets, 1);
}

// A focused control that hides or turns off hands the focus to its neighbour on the page: the
// one after it, or before it when it was the last, never round to the top of the window.
TEST_F(ShellTest, FocusStaysBesideAControlThatGoes) {
    ProviderContainer c;
    AppShell shell(c);
    shell.resize(1100, 700);
    shell.show();
    // Qt reports a focus widget for the application only while one of its windows is active, so
    // the checks below depend on this wait.
    QApplication::setActiveWindow(&shell);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    c.notifier(appNavProvider).set(AppNav::help);
    QWidget* page = shell.shellLayout()->switcher()->currentPage();
    // The chain is put in order before it is walked, since the expected neighbours are taken from
    // it.
    orderTabChain(&shell);
    // The focus chain is a ring, so the walk ends when it comes back to the shell. It keeps, in
    // tab order, the widgets of this page that Tab can reach now.
    QWidgetList stops;
    for (QWidget* w = shell.nextInFocusChain(); w != &shell; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) stops << w;
    ASSERT_GE(stops.size(), 3);

    // With three stops 0, 1 and 2, hiding 2 has no later stop to go to, so the focus steps back to
    // 1.
    QWidget* last = stops.last();
    last->setFocus(Qt::TabFocusReason);
    last->hide();
    EXPECT_EQ(QApplication::focusWidget(), stops[stops.size() - 2]);

    // The last stop is still hidden here. With three stops this is stop 0: disabling it moves the
    // focus forward to 1, the same widget as before but reached from the other side.
    QWidget* middle = stops[stops.size() - 3];
    middle->setFocus(Qt::TabFocusReason);
    middle->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), stops[stops.size() - 2]);
}

TEST_F(ShellTest, APageMaySwitchTheSectionFromItsOwnButton) {
    // Stands in for the history page with a button whose click changes the section, so the
    // switcher has to replace the page while that page's own click handler is still running.
    const PageFactory history = [](ProviderContainer& container, QWidget* parent) -> QWidget* {
        auto* page = new QPushButton("Fix in Settings →", parent);
        // The page is also the context object, so the connection ends with it. If the switcher
        // deleted the page at once, the setText below would write to a destroyed widget.
        QObject::connect(page, &QPushButton::clicked, page, [&container, page] {
            openCloudSettings(container);
            page->setText("still here");  // the page is alive until its handler returns
        });
        return page;
    };
    // Only the history page is replaced; the settings section still comes from the shell's own
    // pages, as the cast further down relies on.
    ProviderContainer c({overrideWithValue(shellPagesProvider, ShellPages{{ShellPage::history, history}})});
    ShellLayout layout(c);
    layout.resize(1000, 700);
    layout.show();
    c.notifier(appNavProvider).set(AppNav::history);
    auto* page = qobject_cast<QPushButton*>(layout.switcher()->currentPage());
    ASSERT_NE(page, nullptr);
    page->click();
    EXPECT_EQ(c.read(appNavProvider), AppNav::settings);
    auto* settings = qobject_cast<SettingsSection*>(layout.switcher()->currentPage());
    ASSERT_NE(settings, nullptr);
    // The click chose both the section and its tab: openCloudSettings leads to index 2, although
    // the settings page was not on show when it was called.
    EXPECT_EQ(settings->controller()->index(), 2);
}

// Uses the provider without an override, so running() reflects the actual compression state.
// Escape while idle must leave that state idle.
TEST_F(ShellTest, EscapeReadsTheRealCompressionState) {
    ProviderContainer c;
    AppShell shell(c);
    shell.show();
    EXPECT_FALSE(c.read(cancellableRunProvider).running());  // idle at start
    press(&shell, Qt::Key_Escape);
    EXPECT_EQ(c.read(compressionProvider).status, PipelineRunState::idle);
}

TEST_F(ShellTest, LayoutFollowsWidthAndSectionStaysOnRebuild) {
    ProviderContainer c;
    ShellLayout layout(c);
    layout.show();
    const std::pair<int, FenwaLayoutMode> widths[] = {{599, FenwaLayoutMode::bottomNav},
                                                      {600, FenwaLayoutMode::navRail},
                                                      {899, FenwaLayoutMode::navRail},
                                                      {900, FenwaLayoutMode::fullSidebar}};
    // The section is chosen once, before the loop. Each change of mode then has to carry it over,
    // as nothing sets it again.
    c.notifier(appNavProvider).set(AppNav::history);
    for (const auto& [w, mode] : widths) {
        layout.resize(w, 640);
        // Lets the work that the resize has queued run before the mode is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(layout.mode(), mode) << w;
        EXPECT_EQ(layout.switcher()->section(), AppNav::history);
        EXPECT_TRUE(layout.switcher()->isVisible());
    }
}

// The navigation of every layout as assistive technology sees it: each entry a page tab that a
// press action chooses, the selected one marked, the icon buttons named by their tooltips.
namespace {

// One node of the accessibility tree. Role and name are copies taken during the walk, whereas
// iface belongs to Qt and is usable only while its widget exists.
struct Accessible {
    QAccessible::Role role;
    QString name;
    QAccessibleInterface* iface;
};

// Lists the tree depth first, each parent ahead of its children. An invisible node is dropped with
// everything below it, so controls inside a hidden panel do not count as shown.
std::vector<Accessible> shownControls(QWidget* root) {
    std::vector<Accessible> out;
    // A std::function rather than a plain lambda variable, because the walk calls itself by name
    // for the children.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        if (!a || a->state().invisible) return;
        out.push_back({a->role(), a->text(QAccessible::Name), a});
        for (int i = 0; i < a->childCount(); ++i) walk(a->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return out;
}

// Walks the tree afresh on each call and returns null when nothing matches. If several nodes share
// the role and name, the last one in tree order is returned, because a later match overwrites an
// earlier one.
QAccessibleInterface* control(QWidget* root, QAccessible::Role role, const QString& name) {
    QAccessibleInterface* found = nullptr;
    for (const Accessible& a : shownControls(root))
        if (a.role == role && a.name == name) found = a.iface;
    return found;
}

// A failed ASSERT leaves only this helper, and the calling test goes on. value(0) yields an empty
// name when there are no actions, so that case fails the comparison instead of reading past the
// list.
void pressControl(QAccessibleInterface* a) {
    ASSERT_NE(a->actionInterface(), nullptr);
    ASSERT_EQ(a->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
}

}  // namespace

TEST_F(ShellTest, EveryLayoutsNavigationIsPressedThroughTheAccessibilityTree) {
    // The order matters: a layout lists the first `entries` of these. The bar at width 480 has
    // four, which leaves About Fenwa to be reached through the drawer.
    const std::pair<AppNav, QString> all[] = {{AppNav::pipeline, "Compress"}, {AppNav::decompress, "Decompress"},
                                              {AppNav::history, "History"}, {AppNav::settings, "Settings"},
                                              {AppNav::help, "About Fenwa"}};
    struct Layout {
        int width;
        int entries;  // the first entries of `all` that the layout lists
        QString button;  // its icon button, and the section it opens (none: the drawer)
        std::optional<AppNav> opens;
    };
    const Layout layouts[] = {{480, 4, "More", std::nullopt}, {700, 5, "Account", AppNav::settings},
                              {1100, 5, "Collapse sidebar", std::nullopt}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.width);
        // A fresh container and layout for each width, so no section, drawer or collapsed sidebar
        // carries over from the previous pass.
        ProviderContainer c;
        ShellLayout layout(c);
        layout.resize(l.width, 700);
        layout.show();
        QCoreApplication::processEvents();
        // The section tabs of the Compress page are page tabs too: the navigation comes first.
        for (int i = l.entries - 1; i >= 0; --i) {
            const auto& [section, name] = all[i];
            QAccessibleInterface* entry = control(&layout, QAccessible::PageTab, name);
            ASSERT_NE(entry, nullptr) << name.toStdString();
            pressControl(entry);
            EXPECT_EQ(c.read(appNavProvider), section) << name.toStdString();
            // Looked up again instead of reusing `entry`, so that the selected mark is read from
            // the tree as it stands after the press.
            EXPECT_TRUE(control(&layout, QAccessible::PageTab, name)->state().selected) << name.toStdString();
        }
        QAccessibleInterface* button = control(&layout, QAccessible::Button, l.button);
        ASSERT_NE(button, nullptr) << l.button.toStdString();
        // Moves to a section that none of the three buttons opens. For Account, the wait below can
        // then succeed only through a real change to Settings.
        c.notifier(appNavProvider).set(AppNav::history);
        QCoreApplication::processEvents();
        pressControl(button);  // a push button's press clicks a moment later, as it shows itself pressed
        if (l.opens) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return c.read(appNavProvider) == *l.opens; }, 5000));
        } else if (l.button == "More") {
            // The drawer: its entries choose a section and close it.
            QAccessibleInterface* help = nullptr;
            // The assignment inside the condition is intended: it keeps the entry for the press
            // below and is false while it is null. The bar itself has no About Fenwa, so finding
            // one means that the drawer is open.
            ASSERT_TRUE(QTest::qWaitFor([&] { return (help = control(&layout, QAccessible::PageTab, "About Fenwa")); }, 5000));
            // Tells whether the drawer is open by counting the entries named History: two while
            // bar and drawer both show one, one again after the drawer has closed.
            auto histories = [&] {
                int n = 0;
                for (const Accessible& a : shownControls(&layout)) n += a.role == QAccessible::PageTab && a.name == "History";
                return n;
            };
            EXPECT_EQ(histories(), 2);  // the bar's and the drawer's
            // Keyboard focus starts on the drawer's first entry.
            ASSERT_NE(layout.focusWidget(), nullptr);
            EXPECT_EQ(layout.focusWidget()->accessibleName(), "Decompress");
            pressControl(help);
            EXPECT_EQ(c.read(appNavProvider), AppNav::help);
            EXPECT_TRUE(QTest::qWaitFor([&] { return histories() == 1; }, 5000));
        } else {
            EXPECT_FALSE(layout.sidebarExpanded());
            // The same toggle is known by a new name once collapsed, so a screen reader hears what
            // the next press will do.
            EXPECT_NE(control(&layout, QAccessible::Button, "Expand sidebar"), nullptr);
        }
    }
}

TEST_F(ShellTest, SidebarSummaryHidesOnceNarrowerThan80) {
    // The fixture turns animation off; here it has to run, because the test looks at the widths
    // between 200 and 52.
    setReducedMotionForTesting(false);
    ProviderContainer c;
    ShellLayout layout(c);
    layout.resize(1000, 700);
    layout.show();
    QCoreApplication::processEvents();
    QWidget* sidebar = layout.currentLayout()->findChild<QWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    // Searched for at each use, so no pointer is kept across the changes of the sidebar.
    auto summary = [&] { return sidebar->findChild<UsageSummary*>(); };
    ASSERT_NE(summary(), nullptr);
    EXPECT_EQ(sidebar->width(), 200);
    // Shown once the usage statistics have loaded.
    EXPECT_TRUE(test::waitUntil([&] { return summary()->isVisibleTo(sidebar); }));
    // In a new home folder nothing has been counted yet, and zero is spelled out in all three
    // lines rather than left empty.
    EXPECT_EQ(summary()->lines(), (QStringList{"0 KB saved", "0 files converted", "0 KB uploaded"}));
    layout.toggleSidebar();
    // While the width animates down, the summary stays only while wider than 80.
    bool seenVisibleNarrow = false;
    // The condition also samples: each poll on the way down records whether the summary was
    // visible at 80 or less. Checking only at the end would miss this, since a summary hidden too
    // late is also gone at 52. Visible at 81 is fine, visible at 80 is not.
    EXPECT_TRUE(test::waitUntil([&] {
        if (sidebar->width() <= 80 && summary()->isVisibleTo(sidebar)) seenVisibleNarrow = true;
        return sidebar->width() == 52;
    }, 2000));
    EXPECT_FALSE(seenVisibleNarrow);
    EXPECT_FALSE(summary()->isVisibleTo(sidebar));
    // A tap on the collapsed sidebar outside its items expands it.
    QTest::mouseClick(sidebar, Qt::LeftButton, {}, QPoint(26, sidebar->height() / 2));
    // The click landed at x 26, the middle of the 52 px strip, halfway down and clear of the
    // items.
    EXPECT_TRUE(layout.sidebarExpanded());
    EXPECT_TRUE(test::waitUntil([&] { return sidebar->width() == 200; }, 2000));
}

TEST_F(ShellTest, TermsEnableAtTheEndOnlyAndAcceptanceIsStored) {
    TermsScreen terms;
    terms.resize(800, 400);
    terms.show();
    // The scroll range exists only after the text has been laid out, so events run before the
    // maximum is read.
    QCoreApplication::processEvents();
    QScrollBar* bar = terms.scrollArea()->verticalScrollBar();
    // Makes sure that the text really overflows. Without this, maximum - 41 could be negative and
    // be clamped to the start, and the next checks would say nothing.
    ASSERT_GT(bar->maximum(), 100);
    EXPECT_FALSE(terms.reachedEnd());
    EXPECT_FALSE(terms.acceptButton()->isEnabled());
    // The end counts as reached a little early. With a maximum of 1000, position 959 is not enough
    // and 961 is; the exact limit between 41 and 39 pixels is not pinned down here.
    bar->setValue(bar->maximum() - 41);
    EXPECT_FALSE(terms.reachedEnd());
    bar->setValue(bar->maximum() - 39);
    EXPECT_TRUE(terms.reachedEnd());
    EXPECT_EQ(terms.hintOpacity(), 0.0);
    // Having reached the end is remembered: scrolling back to the top does not disable the button
    // again.
    bar->setValue(0);
    EXPECT_TRUE(terms.acceptButton()->isEnabled());

    int accepted = 0;
    QObject::connect(&terms, &TermsScreen::accepted, [&] { ++accepted; });
    terms.acceptButton()->click();
    // The flag is set and the button disabled within the click itself, before the write has
    // finished, which is what makes the second click harmless.
    EXPECT_TRUE(terms.accepting());
    EXPECT_FALSE(terms.acceptButton()->isEnabled());
    terms.acceptButton()->click();  // ignored while storing
    EXPECT_TRUE(test::waitUntil([&] { return accepted > 0; }));
    // The wait ended at the first signal. Running the events once more gives a second signal the
    // chance to arrive before the count is compared with 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(accepted, 1);
    // The file can be read only after the write has ended, so this result is asserted, not
    // ignored.
    ASSERT_TRUE(settleWrites());
    EXPECT_TRUE(test::readAll(prefsPath()).contains("\"fenwa_terms_version\": 2"));
}

TEST_F(ShellTest, TallWindowEnablesAcceptAfterFirstFrame) {
    TermsScreen terms;
    // At 6000 pixels high the screen needs no scrolling, and nothing here moves the scroll bar.
    // The end has to be noticed from the layout alone, or the user could never accept.
    terms.resize(1400, 6000);
    terms.show();
    EXPECT_TRUE(test::waitUntil([&] { return terms.reachedEnd(); }, 2000));
    EXPECT_TRUE(terms.acceptButton()->isEnabled());
}

TEST_F(ShellTest, GateShowsTermsOrShellByStoredVersion) {
    QDir().mkpath(home_.path() + "/fenwa");
    struct Row {
        const char* file;  // contents of the preferences file, or null for none
        bool shell;
    };
    // Version 2 or higher passes, so 7, from a newer program, is not asked again. A missing file,
    // an older version, the text "2" instead of the number, and broken JSON all lead to the terms.
    const Row rows[] = {{nullptr, false},
                        {"{\"fenwa_terms_version\":1}", false},
                        {"{\"fenwa_terms_version\":2}", true},
                        {"{\"fenwa_terms_version\":7}", true},
                        {"{\"fenwa_terms_version\":\"2\"}", false},
                        {"not json", false}};
    // This path hangs on HOME, which SetUp has set to home_. It is shared by the rows, although
    // each row below has its own preferences folder.
    const QString mcpFile = home_.path() + "/.fenwa/mcp_config.json";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file ? r.file : "none");
        const test::AppDataHome home;
        if (r.file) test::writeAll(home.appFile("fenwa_preferences.json"), r.file);
        // Removes the previous row's file, so that the wait for it at the end of the loop is about
        // this row's gate.
        QFile::remove(mcpFile);
        int reveals = 0;  // the terms wait for the user: the window comes up even after a hidden start
        ProviderContainer c({overrideWithValue(revealWindowProvider, RevealWindow([&reveals] { ++reveals; }))});
        StartupGate gate(c);
        // accepted() is empty until the stored version has been read, and a placeholder is shown
        // meanwhile. Neither the terms nor the shell may appear before the answer is known.
        if (!gate.accepted()) {
            EXPECT_NE(dynamic_cast<StartupGatePlaceholder*>(gate.shown()), nullptr);
        }
        ASSERT_TRUE(test::waitUntil([&] { return gate.accepted().has_value(); }));
        EXPECT_EQ(*gate.accepted(), r.shell);
        EXPECT_EQ(dynamic_cast<AppShell*>(gate.shown()) != nullptr, r.shell);
        // Together with the line before, this shows that exactly one of the two screens is up.
        EXPECT_EQ(dynamic_cast<TermsScreen*>(gate.shown()) != nullptr, !r.shell);
        EXPECT_EQ(reveals, r.shell ? 0 : 1);
        // The gate's MCP config writes wait for the output folder: the file is written again only
        // once they have all seen it, and they end before the container goes.
        ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(mcpFile); }, 8000));
        settleWrites();
    }
}

TEST_F(ShellTest, GateWritesTheMcpFileAfterTheFirstFrame) {
    ProviderContainer c;
    StartupGate gate(c);
    const QString file = home_.path() + "/.fenwa/mcp_config.json";
    // Constructing the gate must not write the file: it appears only once events run, which the
    // wait below lets happen.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(file); }, 8000));
    settleWrites();
}

TEST_F(ShellTest, UnreadableStoreCountsAsNotAccepted) {
    // The application-support path is a file, so the store cannot be opened at all.
    test::writeAll(home_.path() + "/fenwa", "in the way");
    ProviderContainer c;
    StartupGate gate(c);
    ASSERT_TRUE(test::waitUntil([&] { return gate.accepted().has_value(); }));
    // An error while reading still has to give an answer, and that answer is no. Leaving
    // accepted() empty would keep the placeholder up for good.
    EXPECT_FALSE(*gate.accepted());
    EXPECT_NE(dynamic_cast<TermsScreen*>(gate.shown()), nullptr);
}

TEST_F(ShellTest, AcceptingReplacesGateWithShellAndNextStartSkipsTerms) {
    ProviderContainer c;
    RootApp root(c);
    // Tall enough for the whole text, so the accept button becomes enabled without scrolling.
    root.resize(1000, 5000);
    root.show();
    auto* gate = qobject_cast<StartupGate*>(root.home());
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return dynamic_cast<TermsScreen*>(gate->shown()) != nullptr; }));
    auto* terms = static_cast<TermsScreen*>(gate->shown());
    ASSERT_TRUE(test::waitUntil([&] { return terms->acceptButton()->isEnabled(); }));
    terms->acceptButton()->click();
    // Accepting replaces the root's home, so `gate` and `terms` are not used after this point.
    // When the terms were accepted before the start, the gate stays as home and shows the shell
    // inside itself.
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<AppShell*>(root.home()) != nullptr; }));
    // The second container reads the acceptance from disk, so the write has to be finished first.
    settleWrites();

    // A second container plays the next start: it shares nothing with the first but the stored
    // file and the state of the process.
    ProviderContainer next;
    StartupGate again(next);
    ASSERT_TRUE(test::waitUntil([&] { return again.accepted().has_value(); }));
    EXPECT_TRUE(*again.accepted());
}

TEST_F(ShellTest, ThemeModeButtonCyclesAndStores) {
    ProviderContainer c;
    ThemeModeButton button(c);
    // The tooltip gives the present mode and the one the next click chooses.
    EXPECT_EQ(button.toolTip(), "System theme — tap for Light");
    const char* stored[] = {"light", "dark", "system"};
    // Three clicks go from system through light and dark back to system. Waiting for the file
    // after each click makes sure that each step is stored, not just the last.
    for (const char* name : stored) {
        button.click();
        const QByteArray expected = QByteArray("\"fenwa_theme_mode\": \"") + name + "\"";
        EXPECT_TRUE(test::waitUntil([&] { return test::readAll(prefsPath()).contains(expected); })) << name;
    }
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::system);
}

TEST_F(ShellTest, RootCrossFadesOnPaletteChange) {
    setReducedMotionForTesting(false);
    ProviderContainer c;
    RootApp root(c);
    root.resize(900, 640);
    root.show();
    QCoreApplication::processEvents();
    c.notifier(paletteProvider).set(AppPalette::ocean);
    // The theme changes at once and only the picture fades: currentTheme() already says ocean
    // while the fade is still running.
    EXPECT_TRUE(root.crossFading());
    EXPECT_EQ(currentTheme().palette, "ocean");
    // A 200 ms fade; each frame repaints the whole window, which a loaded machine can take seconds for.
    EXPECT_TRUE(test::waitUntil([&] { return !root.crossFading(); }, 15000));
    // With reduced motion the change of brightness is complete when set() returns, with no fade in
    // between.
    setReducedMotionForTesting(true);
    c.notifier(themeModeProvider).set(ThemeMode::dark);
    EXPECT_FALSE(root.crossFading());
    EXPECT_TRUE(currentTheme().dark);
}

TEST_F(ShellTest, SystemThemeModeFollowsThePlatform) {
    for (bool platformDark : {true, false}) {
        ProviderContainer c({overrideWithValue(platformPrefersDarkProvider, platformDark)});
        RootApp root(c);
        // Goes through light first, so that choosing system is a real change. With a dark platform
        // the theme must then turn dark again, which shows that the platform is consulted at that
        // moment.
        c.notifier(themeModeProvider).set(ThemeMode::light);
        c.notifier(themeModeProvider).set(ThemeMode::system);
        EXPECT_EQ(root.effectiveDark(), platformDark);
        EXPECT_EQ(currentTheme().dark, platformDark);
    }
}

TEST_F(ShellTest, PipelineSectionTabsBadgeAndWatchMessages) {
    ProviderContainer c;
    int cleared = 0;
    // Counts the changes to zero only. The returned subscription is kept in a variable so that the
    // listener stays connected for the whole test.
    const Subscription clears = c.listen(watchUnseenTotalProvider, [&](const int&, const int& next) {
        if (next == 0) ++cleared;
    });
    QWidget window;
    window.resize(900, 600);
    // The window owns the section and is declared after the container, so the section goes before
    // the container it listens to.
    auto* section = new PipelineSection(c, &window);
    section->resize(900, 600);
    window.show();
    EXPECT_EQ(section->tabs()->badge(2), 0);
    c.notifier(watchUnseenTotalProvider).set(3);
    EXPECT_EQ(section->tabs()->badge(2), 3);

    // A run finishing while the Pipeline tab shows.
    c.notifier(lastWatchRunProvider).set(WatchRunSummary{"Inbox", 2, 0});
    EXPECT_EQ(currentFloatingMessage(&window), "'Inbox' processed 2 file(s)");
    // The failed part is added only when something failed: 2 and 0 gave no suffix above, 3 and 1
    // do.
    EXPECT_EQ(PipelineSection::watchRunMessage({"Inbox", 3, 1}), "'Inbox' processed 3 file(s), 1 failed");

    // Choosing the Watch Folders tab stores it and clears the badge; no message while it shows.
    section->controller()->animateTo(2);
    EXPECT_EQ(c.read(pipelineTabProvider), 2);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(section->tabs()->badge(2), 0);
    // A marker message: that no new one was shown can be seen only by this one still being there.
    showFloatingMessage(&window, "other");
    c.notifier(lastWatchRunProvider).set(WatchRunSummary{"Inbox", 5, 0});
    EXPECT_EQ(currentFloatingMessage(&window), "other");

    // Clicking during a tab animation stores only the final index; leaving the tab clears nothing.
    c.notifier(watchUnseenTotalProvider).set(4);
    setReducedMotionForTesting(false);
    section->controller()->animateTo(0);
    // Starts before the move to 0 has ended. The provider still holds 2 right afterwards and takes
    // 1 when the animation arrives.
    section->controller()->animateTo(1);
    EXPECT_EQ(c.read(pipelineTabProvider), 2);
    EXPECT_TRUE(test::waitUntil([&] { return c.read(pipelineTabProvider) == 1; }, 2000));
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(section->tabs()->badge(2), 4);
}

TEST_F(ShellTest, SettingsSectionFollowsProviderNotClicks) {
    ProviderContainer c;
    // Called before the section exists, so the index 2 below comes from the stored tab, not from a
    // change it heard.
    openCloudSettings(c);
    EXPECT_EQ(c.read(appNavProvider), AppNav::settings);
    auto settings = std::make_unique<SettingsSection>(c);
    EXPECT_EQ(settings->controller()->index(), 2);
    settings->controller()->animateTo(4);  // by hand: the provider keeps 2
    EXPECT_EQ(c.read(settingsTabProvider), 2);
    c.notifier(settingsTabProvider).set(1);
    EXPECT_EQ(settings->controller()->index(), 1);
    // Reopening follows the provider; the help section always opens on its first tab.
    settings = std::make_unique<SettingsSection>(c);
    EXPECT_EQ(settings->controller()->index(), 1);
    HelpSection help(c);
    EXPECT_EQ(help.controller()->index(), 0);
}

TEST_F(ShellTest, EveryLayoutRendersInEveryPaletteAndBrightness) {
    // Screenshots go to $FENWA_SCREENSHOT_DIR when it is set.
    const QString shots = qEnvironmentVariable("FENWA_SCREENSHOT_DIR");
    QDir().mkpath(home_.path() + "/fenwa");
    // A stored acceptance lets the gate go straight to the shell without the terms.
    test::writeAll(home_.path() + "/fenwa/fenwa_preferences.json", "{\"fenwa_terms_version\": 2}");
    ProviderContainer c;
    RootApp root(c);
    root.show();
    ASSERT_TRUE(test::waitUntil([&] {
        auto* gate = qobject_cast<StartupGate*>(root.home());
        return gate && qobject_cast<AppShell*>(gate->shown());
    }));
    // One shell serves all the combinations below, so each change of palette, brightness and width
    // has to reach widgets that already exist.
    auto* shell = qobject_cast<AppShell*>(qobject_cast<StartupGate*>(root.home())->shown());
    const std::pair<int, FenwaLayoutMode> sizes[] = {
        {1100, FenwaLayoutMode::fullSidebar}, {760, FenwaLayoutMode::navRail}, {480, FenwaLayoutMode::bottomNav}};
    for (AppPalette palette : allValues<AppPalette>()) {
        c.notifier(paletteProvider).set(palette);
        for (auto mode : {ThemeMode::light, ThemeMode::dark}) {
            c.notifier(themeModeProvider).set(mode);
            EXPECT_EQ(currentTheme().dark, mode == ThemeMode::dark);
            EXPECT_EQ(currentTheme().palette, enumName(palette));
            for (const auto& [width, layout] : sizes) {
                root.resize(width, 700);
                QCoreApplication::processEvents();
                EXPECT_EQ(shell->shellLayout()->mode(), layout);
                const QImage image = root.grab().toImage();
                // The window's background is the theme's surface.
                EXPECT_EQ(image.pixelColor(width - 20, 300).rgb(), currentTheme().scheme.surface.rgb()) << width;
                // Three palettes are enough for the pictures. The first arg() fills folder,
                // palette and brightness, the second puts the width into the remaining %4, giving
                // names such as flame_dark_480.png.
                if (!shots.isEmpty() && (palette == AppPalette::flame || palette == AppPalette::forest ||
                                         palette == AppPalette::indigo))
                    image.save(QStringLiteral("%1/%2_%3_%4.png")
                                   .arg(shots, enumName(palette), mode == ThemeMode::dark ? "dark" : "light")
                                   .arg(width));
            }
        }
    }
    // From here on the test only saves pictures and checks nothing, so an ordinary run ends here.
    if (shots.isEmpty()) return;
    // A few more states to look at: Settings with its tab strip, the collapsed sidebar, the drawer.
    c.notifier(paletteProvider).set(AppPalette::violet);
    c.notifier(themeModeProvider).set(ThemeMode::light);
    root.resize(1100, 700);
    c.notifier(appNavProvider).set(AppNav::settings);
    QCoreApplication::processEvents();
    root.grab().save(shots + "/settings_violet_light.png");
    shell->shellLayout()->toggleSidebar();
    QCoreApplication::processEvents();
    c.notifier(appNavProvider).set(AppNav::help);
    root.grab().save(shots + "/collapsed_help_violet_light.png");
    c.notifier(themeModeProvider).set(ThemeMode::dark);
    root.resize(480, 700);
    QCoreApplication::processEvents();
    if (auto* more = shell->findChild<QPushButton*>()) Q_UNUSED(more);
    // The button exists only in the bottom-bar layout, hence the resize to 480 first. It is
    // recognised by its tooltip, as it has no text to search for here.
    for (auto* b : shell->findChildren<QPushButton*>())
        if (b->toolTip() == "More") b->click();
    QCoreApplication::processEvents();
    root.grab().save(shots + "/drawer_violet_dark.png");
}
