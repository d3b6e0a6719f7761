/*
 * Drives the shared widgets with synthetic drags, keys, clicks and accessibility actions, then
 * checks their callbacks, geometry, palettes and painted pixels. File dialogs are replaced through
 * a provider override, except where Qt's own dialog is the subject and a polling timer answers it.
 * The fixture sets the assets, fonts, reduced motion and the light indigo theme once for its
 * suite. Theme, style, palette and motion belong to the whole process, so a case that changes one
 * puts it back at its end. Closed popups are flushed by hand where the next step depends on them
 * being gone.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QAbstractItemView>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <functional>

#include <gtest/gtest.h>

#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/asset_icon_style.h"
#include "widgets/animations.h"
#include "widgets/elapsed_ticker.h"
#include "widgets/file_dialogs.h"
#include "widgets/file_drop_zone.h"
#include "widgets/file_manager.h"
#include "widgets/floating_message.h"
#include "widgets/save_copy_button.h"
#include "widgets/scroll_area_accessible.h"
#include "widgets/screen_parts.h"
#include "widgets/searchable_select.h"
#include "widgets/stat_chip.h"
#include "widgets/status_ring.h"
#include "widgets/tap_control.h"
#include "widgets/wrapping_label.h"
#include "test_support.h"

using namespace fenwa;

namespace {

// The caller owns the result. An empty list still gives a QMimeData, which stands for a drag that
// carries no files.
QMimeData* filesMime(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

// Sends one event straight to the widget, with no window system drag behind it. Delivery is
// synchronous, so the effect can be checked on the next line. Any type other than DragEnter and
// Drop goes out as a leave.
void sendDrag(QWidget* w, QEvent::Type type, const QStringList& paths) {
    // The drag events only borrow the mime data, so it has to outlive sendEvent; the unique_ptr
    // frees it when the function returns.
    std::unique_ptr<QMimeData> mime(filesMime(paths));
    const QPoint at = w->rect().center();
    if (type == QEvent::DragEnter) {
        QDragEnterEvent e(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    } else if (type == QEvent::Drop) {
        QDropEvent e(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    } else {
        QDragLeaveEvent e;
        QApplication::sendEvent(w, &e);
    }
}

// A searchable select over three conversion labels that records the chosen one.
SearchableSelect<QString>::Config conversionSelect(QString& chosen) {
    SearchableSelect<QString>::Config config;
    config.items = {"JSON → CSV", "CSV → JSON", "Parquet → TSV"};
    config.labelOf = [](const QString& s) { return s; };
    // Keeps a reference to the caller's string, so that string has to outlive the select. The
    // callback only records the choice and does not set it back on the select.
    config.onChanged = [&chosen](const QString& s) { chosen = s; };
    config.options.searchable = true;
    return config;
}

// File dialogs answered by the test.
Override pickFilesWith(std::function<QStringList(QWidget*, const QString&, bool)> pick) {
    // saveFile is left empty, so this override suits only cases that pick files; the save button's
    // case builds its own FileDialogs.
    return overrideWithValue(fileDialogsProvider, FileDialogs{.pickFiles = std::move(pick), .saveFile = {}});
}

class WidgetsTest : public ::testing::Test {
protected:
    ProviderContainer container_;  // the platform dialogs; no case here opens them
    // Runs once, before the first case of the suite, so these settings hold for all of its cases.
    // With motion reduced they need not wait for animations; the entrance check turns motion on
    // for its own part.
    static void SetUpTestSuite() {
        setAssetsDir(test::buildDir() + QStringLiteral("/data/assets"));
        registerAppFonts();
        setReducedMotionForTesting(true);
        ThemeHub::instance().apply(buildAppTheme(false, QStringLiteral("indigo")));
    }
};

}  // namespace

// The same three paths go to two zones, one with onFile alone and one with both callbacks. The
// callback that is set decides what is delivered: allowMultiple alone does not bring the whole
// list, and allowedExtensions does not filter a drop.
TEST_F(WidgetsTest, DropZoneHoverAndDropDeliveryRules) {
    const QStringList three = {"/tmp/a.csv", "/tmp/b.zl", "/tmp/c.txt"};
    {
        QStringList single;
        int manyCalls = 0;
        FileDropZoneOptions o;
        o.onFile = [&](const QString& p) { single << p; };
        o.allowMultiple = true;
        o.title = "Drop";
        o.subtitle = "files";
        o.allowedExtensions = QStringList{"zl", "czl"};
        FileDropZone zone(container_, o);
        zone.resize(300, 200);
        EXPECT_FALSE(zone.dragOver());
        sendDrag(&zone, QEvent::DragEnter, three);
        EXPECT_TRUE(zone.dragOver());
        sendDrag(&zone, QEvent::DragLeave, {});
        EXPECT_FALSE(zone.dragOver());
        // The leave above ended the first drag, so the drop needs a new enter, as a real drag
        // would give.
        sendDrag(&zone, QEvent::DragEnter, three);
        sendDrag(&zone, QEvent::Drop, three);
        // No onFiles: only the first path, not filtered by extension.
        EXPECT_EQ(single, QStringList{"/tmp/a.csv"});
        EXPECT_EQ(manyCalls, 0);
        // The accessible name joins title and subtitle with a full stop and a space.
        EXPECT_EQ(zone.accessibleName(), "Drop. files");
    }
    {
        QStringList many;
        QStringList single;
        FileDropZoneOptions o;
        o.onFile = [&](const QString& p) { single << p; };
        o.onFiles = [&](const QStringList& p) { many = p; };
        o.allowMultiple = true;
        o.allowedExtensions = QStringList{"zl", "czl"};
        FileDropZone zone(container_, o);
        sendDrag(&zone, QEvent::DragEnter, three);
        sendDrag(&zone, QEvent::Drop, three);
        // All three paths arrive although only b.zl has an allowed extension, and onFile is not
        // called as well.
        EXPECT_EQ(many, three);
        EXPECT_TRUE(single.isEmpty());
        // A drop without files does nothing.
        many.clear();
        sendDrag(&zone, QEvent::DragEnter, {});
        sendDrag(&zone, QEvent::Drop, {});
        EXPECT_TRUE(many.isEmpty());
    }
}

TEST_F(WidgetsTest, DropZoneClickOpensFilteredDialog) {
    QString seenFilter;
    // Starts as true, so the false checked below can only have come from the call.
    bool seenSeveral = true;
    QStringList answer;
    // The lambda reads answer by reference, so one override serves both clicks: first an empty
    // list, as a cancelled dialog gives, then two paths.
    ProviderContainer answering({pickFilesWith([&](QWidget*, const QString& filter, bool several) {
        seenFilter = filter;
        seenSeveral = several;
        return answer;
    })});
    QStringList got;
    FileDropZoneOptions o;
    o.onFile = [&](const QString& p) { got << p; };
    o.allowedExtensions = QStringList{"zl", "czl"};
    FileDropZone zone(answering, o);
    zone.resize(300, 200);
    zone.show();
    QTest::mouseClick(&zone, Qt::LeftButton);
    // Each extension gets a "*." in front and they are joined by spaces: zl and czl become *.zl
    // *.czl.
    EXPECT_EQ(seenFilter, "Files (*.zl *.czl)");
    EXPECT_FALSE(seenSeveral);
    EXPECT_TRUE(got.isEmpty());  // cancelled
    answer = {"/x/one.zl", "/x/two.zl"};
    QTest::mouseClick(&zone, Qt::LeftButton);
    // The zone takes one file, so of the two paths returned only the first is delivered.
    EXPECT_EQ(got, QStringList{"/x/one.zl"});
    EXPECT_EQ(FileDropZone::dialogFilter(std::nullopt), QString());
}

TEST_F(WidgetsTest, SearchableSelectFiltersAndResetsOnClose) {
    QString chosen;
    auto config = conversionSelect(chosen);
    config.options.placeholder = QStringLiteral("Pick one");
    SearchableSelect<QString> select(config);
    select.show();
    EXPECT_EQ(select.shownText(), "Pick one");
    EXPECT_EQ(select.accessibleName(), "Pick one dropdown");
    select.open();
    ASSERT_TRUE(select.isOpen());
    ASSERT_NE(select.searchField(), nullptr);
    EXPECT_EQ(select.visibleRows().size(), 3);
    // The query matches anywhere in a label and ignores case: "csv" finds the first two labels, at
    // the end of one and the start of the other, and "PARQ" finds Parquet.
    select.setQuery("csv");
    EXPECT_EQ(select.visibleRows(), (QStringList{"JSON → CSV", "CSV → JSON"}));
    select.setQuery("PARQ");
    EXPECT_EQ(select.visibleRows(), QStringList{"Parquet → TSV"});
    select.close();
    // Runs the deletions that were put off with deleteLater. No event loop is running here, so
    // without this call they would still be pending at the checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(select.isOpen());
    EXPECT_EQ(select.query(), "");
    select.open();
    // The query belongs to one opening: if "PARQ" were kept, the reopened list would show one row
    // instead of three.
    EXPECT_EQ(select.searchField()->text(), "");
    EXPECT_EQ(select.visibleRows().size(), 3);
    // With no filter the visible items stand in the order given, so index 1 is CSV → JSON.
    select.chooseItem(select.visibleItems()[1]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chosen, "CSV → JSON");
    EXPECT_FALSE(select.isOpen());
}

// A popup opens under its field when it fits, above it when only that fits, else on the roomier
// side shortened to it; it never leaves the screen sideways.
TEST(PopupPlacement, StaysOnTheScreen) {
    const QRect screen(0, 0, 1600, 1000);
    // The gap between field and popup is 2. Below a field 40 high at y 100, the popup starts at
    // 100 + 40 + 2 = 142. At y 728 it starts at 770, and its 230 rows end exactly at 1000, so it
    // still goes below. At y 800 it goes above, at 800 - 2 - 230 = 568.
    const struct {
        const char* name;
        QRect anchor;
        QSize wanted;
        QRect expected;
    } cases[] = {
        {"room below", {100, 100, 300, 40}, {300, 230}, {100, 142, 300, 230}},
        {"just fits below", {100, 728, 300, 40}, {300, 230}, {100, 770, 300, 230}},
        {"above when below is short", {100, 800, 300, 40}, {300, 230}, {100, 568, 300, 230}},
        {"neither: the roomier side above, shortened", {100, 600, 300, 40}, {300, 700}, {100, 0, 300, 598}},
        {"neither: the roomier side below, shortened", {100, 300, 300, 40}, {300, 900}, {100, 342, 300, 658}},
        {"moved left at the right edge", {1500, 100, 90, 40}, {220, 230}, {1380, 142, 220, 230}},
        {"wider than the screen", {10, 100, 90, 40}, {2000, 230}, {0, 142, 1600, 230}},
    };
    // Where neither side fits, the free rows are compared. A field at 600 has 598 above and 358
    // below, so the popup fills the 598 from y 0; one at 300 has 298 above and 658 below.
    // Sideways, a popup 220 wide moves left to 1600 - 220 = 1380, and one 2000 wide is cut to 1600
    // at x 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the corner wanted below the field: the field's own corner, moved
        // down by its height and the gap. The gap is passed again at the end, for the position
        // above the field.
        EXPECT_EQ(popupPlacement(c.anchor, c.anchor.topLeft() + QPoint(0, c.anchor.height() + 2), c.wanted, screen, 2), c.expected);
    }
}

// Opened at the foot of the screen, the list opens upwards and every entry is on the screen.
TEST_F(WidgetsTest, SearchableSelectOpensWhereItFits) {
    QString chosen;
    SearchableSelect<QString>::Config config;
    config.items = {"No upload", "AWS S3", "Google Cloud", "Azure Blob", "SFTP / SSH", "Google Drive"};
    config.labelOf = [](const QString& s) { return s; };
    config.onChanged = [&chosen](const QString& s) { chosen = s; };
    SearchableSelect<QString> select(config);
    const QRect available = select.screen()->availableGeometry();
    select.resize(200, 40);
    // The field is 40 high and starts 60 above the bottom of the available area, which leaves
    // about 20 pixels below it, too few for six entries.
    select.move(available.left() + 20, available.bottom() - 60);
    select.show();
    select.open();
    ASSERT_TRUE(select.isOpen());
    auto* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(available.contains(popup->frameGeometry())) << popup->frameGeometry().y() << " " << available.bottom();
    // The list has to end above the field's top edge. Being on the screen is not enough, since a
    // list pushed up over its own field would be on the screen too.
    EXPECT_LT(popup->geometry().bottom(), select.mapToGlobal(QPoint(0, 0)).y());
    select.close();
}

// The closed field shows every choice whole, in its open (bolder) weight too: a field of a set
// width (the convert step's 116) grows to its longest choice, and one beside others in a narrow row
// is never squeezed below its text.
TEST_F(WidgetsTest, SearchableSelectShowsEveryChoiceWhole) {
    struct Case {
        const char* name;
        // Without a value the select takes its width from its content.
        std::optional<int> width;
        QStringList items;
    };
    const Case cases[] = {
        {"a set width", 116, {"CSV", "TSV", "JSON", "NDJSON", "PARQUET"}},
        {"its content's width", std::nullopt, {"CSV → Parquet", "CSV → NDJSON", "CSV → JSON"}},
        {"a pill", std::nullopt, {"AWS S3", "SFTP / SSH", "Google Drive"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        SearchableSelect<QString>::Config config;
        config.items = std::vector<QString>(c.items.begin(), c.items.end());
        config.labelOf = [](const QString& s) { return s; };
        config.options.width = c.width;
        // The pill look is picked by the case's name, so renaming that case would test the
        // ordinary look instead.
        config.options.pill = QString(c.name) == "a pill";
        auto* select = new SearchableSelect<QString>(config);
        // The label competes for the same narrow row, which puts the select under pressure to
        // shrink.
        layout->addWidget(new QLabel(QString(40, QChar('x'))));
        layout->addWidget(select);
        row.resize(120, 60);  // narrower than the row wants
        row.show();
        // This is the bolder weight of the open field. Text that fits in it also fits in the
        // lighter closed weight, so one measurement covers both.
        const QFontMetricsF open(appFont(textFontFamily(), 13, 600));
        for (const QString& item : c.items) {
            select->setValue(item);
            // A new value can ask for a new layout through posted events, so they are handled
            // before the text area is measured.
            QCoreApplication::processEvents();
            EXPECT_LE(open.horizontalAdvance(item), select->textRect().width()) << item.toStdString();
        }
        // The set width is a floor and not a fixed size, so the longest choice may push the field
        // past 116.
        if (c.width) EXPECT_GE(select->width(), *c.width);
    }
}

TEST_F(WidgetsTest, SearchableSelectKeys) {
    QString chosen;
    auto config = conversionSelect(chosen);
    SearchableSelect<QString> select(config);
    select.show();
    // Return on the closed field opens the list. From then on the keys go to the search field,
    // where Return takes the one row that "parq" has left.
    QTest::keyClick(&select, Qt::Key_Return);
    ASSERT_TRUE(select.isOpen());
    QTest::keyClicks(select.searchField(), "parq");
    EXPECT_EQ(select.visibleRows(), QStringList{"Parquet → TSV"});
    QTest::keyClick(select.searchField(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chosen, "Parquet → TSV");
    EXPECT_FALSE(select.isOpen());
    select.open();
    QTest::keyClick(select.searchField(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(select.isOpen());

    // Without a search field the arrows walk the rows from the chosen one, stopping at the ends.
    QString plainChoice;
    // The shared configuration is searchable, so this copy turns that off to reach the list that
    // is walked by arrows.
    auto plainConfig = conversionSelect(plainChoice);
    plainConfig.options.searchable = false;
    plainConfig.value = QStringLiteral("CSV → JSON");
    SearchableSelect<QString> plain(plainConfig);
    plain.show();
    // The value is row 1 of rows 0 to 2. One Down from it gives row 2. Three Ups end at row 0 from
    // any start, Down after End stays at row 2, and Down after Home gives row 1. The last three
    // walks therefore do not depend on where the one before them ended.
    const struct {
        std::vector<Qt::Key> keys;
        const char* chosen;
    } walks[] = {
        {{Qt::Key_Down, Qt::Key_Return}, "Parquet → TSV"},
        {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Space}, "JSON → CSV"},
        {{Qt::Key_End, Qt::Key_Down, Qt::Key_Enter}, "Parquet → TSV"},
        {{Qt::Key_Home, Qt::Key_Down, Qt::Key_Return}, "CSV → JSON"},
    };
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.chosen);
        plainChoice.clear();
        // Down opens the closed field as well, just as Return did in the searchable select.
        QTest::keyClick(&plain, Qt::Key_Down);
        ASSERT_TRUE(plain.isOpen());
        ASSERT_EQ(plain.searchField(), nullptr);
        // Fetched anew for each walk, because choosing a row closes the popup and the flush below
        // deletes it. With no search field, the popup itself takes the keys.
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        for (Qt::Key key : walk.keys) QTest::keyClick(popup, key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(plainChoice, walk.chosen);
        EXPECT_FALSE(plain.isOpen());
    }
    // Enter before any arrow chooses nothing in a list without a search field.
    plain.open();
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Return);
    EXPECT_TRUE(plain.isOpen());
    plain.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The painted shared controls are controls for assistive technology: a role, and a press action
// that does what a click does.
TEST_F(WidgetsTest, DropZoneAndSelectArePressedThroughTheirAccessibleInterfaces) {
    // A failed ASSERT leaves only this lambda, not the case, so the checks after each call are
    // what show that the press had its effect.
    auto press = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(a->actionInterface(), nullptr);
        ASSERT_EQ(a->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };

    int picks = 0;
    ProviderContainer counting({pickFilesWith([&](QWidget*, const QString&, bool) {
        ++picks;
        return QStringList{};
    })});
    FileDropZoneOptions o;
    o.title = QStringLiteral("Drop a file");
    o.onFile = [](const QString&) {};
    FileDropZone zone(counting, o);
    zone.show();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&zone)->role(), QAccessible::Button);
    press(&zone);
    // The picker opens once the press has been answered.
    EXPECT_EQ(picks, 0);
    // The picker is opened from the event loop, so the case has to let that loop run. The 5000 ms
    // are a limit, not a fixed wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picks == 1; }, 5000));

    QString chosen;
    auto config = conversionSelect(chosen);
    config.options.placeholder = QStringLiteral("Pick one");
    SearchableSelect<QString> select(config);
    select.show();
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(&select);
    EXPECT_EQ(field->role(), QAccessible::ComboBox);
    // The name comes from the placeholder and says what the field is; the value is the text shown
    // in it, which is the placeholder as long as nothing is chosen.
    EXPECT_EQ(field->text(QAccessible::Name), "Pick one dropdown");
    EXPECT_EQ(field->text(QAccessible::Value), "Pick one");
    EXPECT_FALSE(field->state().expanded);
    // Counted before opening, since the field may have children of its own. The open list is then
    // expected as exactly one more child, at the index just after them.
    const int closedChildren = field->childCount();
    press(&select);
    ASSERT_TRUE(select.isOpen());
    EXPECT_TRUE(field->state().expanded);
    // The open list is in the tree under the field (the application does not list popups).
    ASSERT_EQ(field->childCount(), closedChildren + 1);
    QAccessibleInterface* list = field->child(closedChildren);
    ASSERT_NE(list, nullptr);
    // The list's object is the popup window, which is reached here as the window that holds the
    // search field.
    EXPECT_EQ(list->object(), select.searchField()->window());
    EXPECT_EQ(field->indexOfChild(list), closedChildren);
    QAccessibleInterface* item = nullptr;
    // Rows may sit at any depth below the list, so the tree is searched recursively; a
    // std::function is needed because a plain lambda cannot call itself by name. The test of item
    // in the loop ends the search at the first match, and null children are skipped.
    std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount() && !item; ++i) {
            QAccessibleInterface* c = node->child(i);
            if (c && c->role() == QAccessible::ListItem && c->text(QAccessible::Name) == QStringLiteral("CSV → JSON")) item = c;
            else if (c) visit(c);
        }
    };
    visit(list);
    ASSERT_NE(item, nullptr);
    auto* row = qobject_cast<QWidget*>(item->object());
    ASSERT_NE(row, nullptr);
    press(row);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chosen, "CSV → JSON");
    EXPECT_FALSE(select.isOpen());
    // Compared with the text shown and not with the chosen label, because the callback here only
    // records the choice.
    EXPECT_EQ(field->text(QAccessible::Value), select.shownText());  // the owner sets the choice
    // Closing takes the list out of the tree again, so the field is back to its own children.
    EXPECT_EQ(field->childCount(), closedChildren);
}

TEST_F(WidgetsTest, SizeSectionFollowsBodyAndEntranceReleasesItsEffect) {
    auto* body = new QLabel("one line");
    AnimatedSizeSection section(new QLabel("Header"), body);
    section.resize(300, 200);
    section.show();
    QCoreApplication::processEvents();
    const int before = body->geometry().height();
    // The longer text asks for a new layout through posted events, so the new height can be read
    // only after they have been handled.
    body->setText("one line\ntwo lines\nthree lines");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GT(body->geometry().height(), before);
    // The body gets exactly the height it asks for, neither cut nor stretched to fill the 200
    // pixels of the section.
    EXPECT_EQ(body->geometry().height(), body->sizeHint().height());

    // The suite runs with motion reduced. It is turned on here so that the entrance really plays
    // and its effect can be seen coming and going.
    setReducedMotionForTesting(false);
    QWidget card;
    card.resize(100, 50);
    auto* entrance = new EntranceAnimation(&card);
    // The effect is in place before the card is first shown, so the card does not appear without
    // it for a frame.
    EXPECT_NE(card.graphicsEffect(), nullptr);
    card.show();
    EXPECT_TRUE(test::waitUntil([&] { return entrance->finished(); }, 2000));
    // While an effect is set, Qt draws the widget through an offscreen pixmap at each repaint, a
    // cost the card should not carry once the entrance is over.
    EXPECT_EQ(card.graphicsEffect(), nullptr);
    setReducedMotionForTesting(true);
}

TEST_F(WidgetsTest, SearchableSelectGroupsByFormatChip) {
    struct Item {
        QString label;
        std::optional<QString> format;
        // Two items are the same choice when their labels match, whatever their formats.
        bool operator==(const Item& o) const { return label == o.label; }
    };
    SearchableSelect<Item>::Config config;
    config.items = {{"b.json", "json"}, {"a.csv", "csv"}, {"c.json", "json"}, {"plain", std::nullopt}, {"d.csv", "csv"}};
    config.labelOf = [](const Item& i) { return i.label; };
    // The trailing widget is empty here, so it tells nothing about the groups; they come from
    // trailingFormat.
    config.trailingBuilder = [](const Item&) { return new QWidget; };
    config.trailingFormat = [](const Item& i) { return i.format; };
    config.value = Item{"c.json", "json"};
    SearchableSelect<Item> select(config);
    select.show();
    EXPECT_EQ(select.shownText(), "c.json");
    select.open();
    // The csv rows come first although the input starts with a json item, and within each format
    // the rows stand in the order given. The "---" row parts the two formats. The item without a
    // format goes last, with no divider before it.
    EXPECT_EQ(select.visibleRows(), (QStringList{"a.csv", "d.csv", "---", "b.json", "c.json", "plain"}));
    select.close();
}

TEST_F(WidgetsTest, ElapsedTickerKeepsCountAcrossLabelChanges) {
    ElapsedTicker ticker(QColor(Qt::red), "Compressing…");
    EXPECT_EQ(ticker.timeText(), "0s");
    // Moves the count on by 65 seconds without waiting. The seconds are padded to two digits, and
    // the new label below must not start the count again.
    ticker.advanceForTesting(65);
    EXPECT_EQ(ticker.timeText(), "1m 05s");
    ticker.setLabel("Verifying…");
    EXPECT_EQ(ticker.timeText(), "1m 05s");
}

TEST_F(WidgetsTest, SaveCopyButtonCopiesRefusesSelfCopyAndReportsFailures) {
    QTemporaryDir dir;
    const QString source = dir.filePath("result.zl");
    // The size is checked again after the attempt to save onto the source, where opening the file
    // for writing would have emptied it.
    test::writeAll(source, QByteArray(300000, 'x'));
    QString answer;
    QString proposedSeen;
    FileDialogs dialogs;
    // Both strings are captured by reference, so each press can set the next answer and read back
    // the name that was proposed.
    dialogs.saveFile = [&](QWidget*, const QString& title, const QString& proposed) {
        EXPECT_EQ(title, "Save file");
        proposedSeen = proposed;
        return answer;
    };
    ProviderContainer answering({overrideWithValue(fileDialogsProvider, dialogs)});
    QWidget window;
    window.resize(600, 400);
    auto* button = new SaveCopyButton(answering, source, &window);
    window.show();

    // Runs one whole save: sets the path the dialog will return, clicks, and waits for finished.
    // That signal has to come on every path, including cancel, refusal and failure, because the
    // button's reset is checked after it.
    auto press = [&](const QString& destination) {
        answer = destination;
        proposedSeen.clear();
        bool done = false;
        // Connected before the click so that a signal sent during the click is not missed, and
        // disconnected afterwards because the slot refers to the local done.
        auto c = QObject::connect(button, &SaveCopyButton::finished, [&] { done = true; });
        button->click();
        EXPECT_TRUE(test::waitUntil([&] { return done; }));
        QObject::disconnect(c);
        // Only the file name is proposed, without its directory. The string was cleared before the
        // click, so it must come from this press.
        EXPECT_EQ(proposedSeen, "result.zl");
        EXPECT_FALSE(button->saving());
        EXPECT_TRUE(button->isEnabled());
    };

    // Cancelled: nothing copied, no message.
    press(QString());
    EXPECT_EQ(currentFloatingMessage(&window), "");

    const QString copy = dir.filePath("copy.zl");
    // The destination already exists, so the save has to replace it; QFile::copy alone refuses a
    // target that exists.
    test::writeAll(copy, "old");
    press(copy);
    EXPECT_EQ(test::readAll(copy), test::readAll(source));
    EXPECT_EQ(currentFloatingMessage(&window), "Saved to copy.zl");

    // Onto the original: the file stays whole.
    press(source);
    EXPECT_EQ(test::readAll(source).size(), 300000);
    EXPECT_EQ(currentFloatingMessage(&window), "That is the original file; nothing was copied");

    // A destination that cannot be written: the button resets and the error shows.
    press(dir.filePath("missing/dir/copy.zl"));
    // Only the fixed start is compared, so the check does not rest on the wording of the error
    // that follows it.
    EXPECT_TRUE(currentFloatingMessage(&window).startsWith("Could not save the copy: ")) << currentFloatingMessage(&window).toStdString();
}

// Qt's file dialog, in each of its modes and for each kind of entry it lists, gets every standard
// icon it asks for from the bundled glyphs: none reaches the style underneath, which would look it up
// in the icon theme (a walk of every folder of the theme when it has no usable cache). The glyphs
// are drawn in the palette's text colour of the moment.
TEST_F(WidgetsTest, FileDialogIconsAreTheBundledGlyphs) {
    // Sits under the icon style and notes each icon request that gets through to it. It still
    // answers them, so a missing glyph shows up as a failed check and not as a broken dialog.
    struct Recording : QProxyStyle {
        using QProxyStyle::QProxyStyle;
        // Mutable because standardIcon is const in QStyle and the request has to be noted inside
        // it.
        mutable QList<StandardPixmap> asked;
        QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
            asked << icon;
            return QProxyStyle::standardIcon(icon, option, widget);
        }
    };
    // setStyle deletes the style it replaces, so the name is kept for restoring it; a pointer
    // would be left dangling.
    const QString previous = QApplication::style()->name();
    auto* below = new Recording(QStyleFactory::create(QStringLiteral("fusion")));
    QApplication::setStyle(new AssetIconStyle(below));

    QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder");
    test::writeAll(dir.filePath("table.csv"), "a,b\n1,2\n");
    // The links add the two other kinds of entry, which brings the directory to four: a folder, a
    // file and a link to each.
    QFile::link(dir.filePath("folder"), dir.filePath("folder-link"));
    QFile::link(dir.filePath("table.csv"), dir.filePath("table-link.csv"));

    struct Mode {
        QFileDialog::AcceptMode accept;
        QFileDialog::FileMode files;
    };
    for (const Mode mode : {Mode{QFileDialog::AcceptOpen, QFileDialog::ExistingFile},
                            Mode{QFileDialog::AcceptOpen, QFileDialog::ExistingFiles},
                            Mode{QFileDialog::AcceptOpen, QFileDialog::Directory},
                            Mode{QFileDialog::AcceptSave, QFileDialog::AnyFile}}) {
        QFileDialog dialog(nullptr, QStringLiteral("Pick"), dir.path());
        // The platform's native dialog would have no QFileSystemModel to find and would not ask
        // this style for its icons.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(mode.accept);
        dialog.setFileMode(mode.files);
        dialog.show();
        // Every entry listed, with the icon of its kind.
        const auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        // QFileSystemModel reads the directory on a thread of its own, so the rows arrive some
        // time after show().
        ASSERT_TRUE(test::waitUntil([&] { return model->rowCount(model->index(dir.path())) == 4; }))
            << model->rowCount(model->index(dir.path()));
        // Asks for the icon of each row directly, since the view asks only for those it draws.
        for (int row = 0; row < 4; ++row) model->data(model->index(row, 0, model->index(dir.path())), Qt::DecorationRole);
        QApplication::processEvents();
        QStringList fromBelow;
        for (QStyle::StandardPixmap icon : below->asked) fromBelow << QString::number(int(icon));
        EXPECT_TRUE(below->asked.isEmpty()) << "mode " << int(mode.accept) << "/" << int(mode.files)
                                            << ": icons asked of the style underneath: "
                                            << fromBelow.join(", ").toStdString();
        // Emptied so that requests made in one mode are not counted again in the next.
        below->asked.clear();
    }

    // The text colour of the palette at the time of painting: a theme change needs no new icons.
    const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    const QPalette saved = QGuiApplication::palette();
    // Sets the palette's text colour, draws the icon and returns the colour of the first fully
    // opaque pixel, row by row from the top. Pixels at the edges of the glyph are partly
    // transparent and are passed over, because their colour can be off by rounding. For (200, 30,
    // 30) the result is #c81e1e.
    auto inkOf = [&folder](const QColor& text) {
        QPalette palette = QGuiApplication::palette();
        palette.setColor(QPalette::WindowText, text);
        QGuiApplication::setPalette(palette);
        const QImage image = folder.pixmap(32).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) return QColor(image.pixel(x, y)).name().toStdString();
        return std::string("nothing drawn");
    };
    EXPECT_EQ(inkOf(QColor(200, 30, 30)), "#c81e1e");
    EXPECT_EQ(inkOf(QColor(20, 160, 60)), "#14a03c");
    QGuiApplication::setPalette(saved);
    QApplication::setStyle(previous);
}

// Answers the next file dialog shown modally, once it is up.
void answerFileDialog(std::function<void(QFileDialog*)> answer) {
    // Has to be called before the dialog opens, because the pick then blocks in the dialog's own
    // event loop, and it is that loop which fires this timer. It looks every 5 ms until a visible
    // file dialog is the active modal window.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        // The deletion is deferred, so the lambda and the answer it captured stay alive through
        // the call below.
        poll->deleteLater();
        answer(dialog);
    });
    poll->start(5);
}

// The open dialog is made once per window and reused; each use starts with no name typed and
// nothing selected, and with its own filter and mode, so an earlier choice is never returned again.
TEST_F(WidgetsTest, OpenDialogIsReusedAndStartsClean) {
    QTemporaryDir dir;
    test::writeAll(dir.filePath("a.csv"), "a\n1\n");
    test::writeAll(dir.filePath("b.zl"), "zl");
    QWidget window;
    window.show();
    const auto pick = platformFileDialogs().pickFiles;
    // The filters of an untouched dialog, which the reused one has to show again when it is given
    // no filter.
    const QStringList defaultFilters = QFileDialog().nameFilters();

    struct Seen {
        QFileDialog* dialog = nullptr;
        QString name;
        // No check below expects -1, nor AnyFile as the mode, so a dialog that was never answered
        // cannot pass for a clean one.
        qsizetype selected = -1;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        QStringList filters;
    };
    // Queues the reply for the next pick. The dialog's state is recorded before anything is typed,
    // so it shows how the dialog was opened. An empty answer cancels.
    auto opened = [](Seen& seen, const QString& answer) {
        answerFileDialog([&seen, answer](QFileDialog* d) {
            // The two object names are those Qt gives the widgets inside its own dialog, so this
            // works only while the platform dialogs are Qt's and not native ones.
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            seen = {d, name->text(), d->findChild<QAbstractItemView*>("listView")->selectionModel()->selectedIndexes().size(),
                    d->fileMode(), d->nameFilters()};
            if (answer.isEmpty()) {
                d->reject();
                return;
            }
            name->setText(answer);
            // accept() is a protected slot in QFileDialog, so it is called by name through the
            // meta object.
            QMetaObject::invokeMethod(d, "accept");
        });
    };

    Seen first, second, third;
    opened(first, dir.filePath("a.csv"));
    EXPECT_EQ(pick(&window, "Files (*.csv)", false), QStringList{dir.filePath("a.csv")});
    EXPECT_EQ(first.mode, QFileDialog::ExistingFile);
    EXPECT_EQ(first.filters, QStringList{"Files (*.csv)"});

    opened(second, QString());
    EXPECT_TRUE(pick(&window, "Files (*.zl)", true).isEmpty());  // cancelled
    // The same dialog object serves the window again, yet the path typed for the first pick is
    // gone, and filter and mode are those of this call.
    EXPECT_EQ(second.dialog, first.dialog);
    EXPECT_EQ(second.name, "");
    EXPECT_EQ(second.selected, 0);
    EXPECT_EQ(second.mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(second.filters, QStringList{"Files (*.zl)"});

    // Several files are typed as quoted names with a space between them, the form in which Qt's
    // file dialog takes a list.
    opened(third, QStringLiteral("\"%1\" \"%2\"").arg(dir.filePath("a.csv"), dir.filePath("b.zl")));
    EXPECT_EQ(pick(&window, QString(), true), (QStringList{dir.filePath("a.csv"), dir.filePath("b.zl")}));
    EXPECT_EQ(third.dialog, first.dialog);
    EXPECT_EQ(third.name, "");
    // The *.zl filter of the second pick must not linger when a later pick names none.
    EXPECT_EQ(third.filters, defaultFilters);
}

TEST(FileManagerTest, ExplorerCommands) {
    // Only the command is built and nothing is started. The switch, its comma and the path form a
    // single argument, while opening a folder passes the bare path.
    const FileManagerCommand reveal = explorerRevealCommand(QStringLiteral("C:\\data\\a.csv"));
    EXPECT_EQ(reveal.program, "explorer.exe");
    EXPECT_EQ(reveal.arguments, QStringList{"/select,C:\\data\\a.csv"});
    const FileManagerCommand open = explorerOpenCommand(QStringLiteral("C:\\data"));
    EXPECT_EQ(open.arguments, QStringList{"C:\\data"});
}

TEST_F(WidgetsTest, BundledFontsRegister) {
    // The suite's setup has registered the fonts already, so this also checks that a second call
    // succeeds.
    EXPECT_TRUE(registerAppFonts());
    EXPECT_EQ(textFontFamily(), "Inter");
    EXPECT_EQ(displayFontFamily(), "Space Grotesk");
    EXPECT_EQ(monospaceFontFamily(), "JetBrains Mono");
    // QFontInfo tells which font is really used, and a family that failed to load would show here
    // as its substitute.
    EXPECT_TRUE(QFontInfo(iconFont(true, 16)).family().contains("Font Awesome"));
}

// A file chip's name fits whole when there is room; cut in the middle when not, the whole name
// then on hover (and always its accessible name).
TEST_F(WidgetsTest, AFileChipCutsItsNameOnlyWhenItMustAndShowsItWholeOnHover) {
    const QString name = "quarterly_weather_station_readings_2025_final_reviewed.csv";
    for (const int width : {900, 200}) {
        SCOPED_TRACE(width);
        FileChip chip(name, 1234);
        chip.resize(width, 32);
        chip.show();
        // The name can be cut only once the layout has given the label its width.
        QCoreApplication::processEvents();
        QLabel* shown = nullptr;
        // The label is found by its accessible name, which holds the whole file name even when the
        // text shown is cut.
        for (QLabel* l : chip.findChildren<QLabel*>())
            if (l->accessibleName() == name) shown = l;
        ASSERT_NE(shown, nullptr);
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width());
        const bool cut = shown->text() != name;
        EXPECT_EQ(cut, width == 200);
        // The tooltip is there only when it adds something: at 900 pixels the whole name is
        // visible and the tooltip is empty.
        EXPECT_EQ(shown->toolTip(), cut ? name : QString());
    }
}

TEST_F(WidgetsTest, GalleryRendersInBothBrightnesses) {
    // Screenshots go to $FENWA_SCREENSHOT_DIR when it is set.
    const QString shots = qEnvironmentVariable("FENWA_SCREENSHOT_DIR");
    for (bool dark : {false, true}) {
        // Applied before the widgets are built, because some of them are handed colours of the
        // current theme when they are made.
        ThemeHub::instance().apply(buildAppTheme(dark, QStringLiteral("ocean")));
        QWidget gallery;
        // A plain QWidget paints no background of its own; with this it fills itself with the
        // window colour of the palette set below.
        gallery.setAutoFillBackground(true);
        gallery.setPalette(currentTheme().qpalette());
        auto* column = new QVBoxLayout(&gallery);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(16);
        FileDropZoneOptions big;
        big.onFile = [](const QString&) {};
        big.title = "Drop a file to compress";
        big.subtitle = "or click to browse";
        auto* zone = new FileDropZone(container_, big);
        column->addWidget(zone);
        FileDropZoneOptions small = big;
        small.compact = true;
        small.icon = icons::solid(0xF56D);
        auto* compact = new FileDropZone(container_, small);
        column->addWidget(compact);
        SearchableSelect<QString>::Config config;
        config.items = {"JSON → CSV", "CSV → Parquet"};
        config.labelOf = [](const QString& s) { return s; };
        config.value = QStringLiteral("CSV → Parquet");
        config.options.errorText = QStringLiteral("Pick a conversion");
        column->addWidget(new SearchableSelect<QString>(config));
        SearchableSelect<QString>::Config pill = config;
        pill.options.pill = true;
        pill.options.errorText.reset();
        column->addWidget(new SearchableSelect<QString>(pill));
        auto* row = new QHBoxLayout;
        row->addWidget(new ElapsedTicker(currentTheme().colors.highlight, "Compressing…"));
        row->addWidget(new StatusRing(18, 2));
        row->addWidget(new SaveCopyButton(container_, "/tmp/x.zl"));
        column->addLayout(row);
        gallery.resize(520, 480);
        gallery.show();
        // Entered without a leave or a drop, so the compact zone still counts as dragged over when
        // the picture is taken.
        sendDrag(compact, QEvent::DragEnter, {"/tmp/a.csv"});
        QCoreApplication::processEvents();
        const QImage image = gallery.grab().toImage();
        EXPECT_FALSE(image.isNull());
        // The dragged-over compact zone shows its dashed outline in the highlight colour.
        const QRect r = compact->geometry();
        bool outline = false;
        // Walks along the top edge, one row in and 30 pixels clear of each end. The outline is
        // dashed, so a single column may fall in a gap and one match is enough. The colour may
        // differ a little in hue, by less than 12 degrees, since the edge can be blended with what
        // lies under it.
        for (int x = r.left() + 30; x < r.right() - 30 && !outline; ++x) {
            const QColor c = image.pixelColor(x, r.top() + 1);
            outline = std::abs(c.hue() - currentTheme().colors.highlight.hue()) < 12 && c.saturation() > 80;
        }
        EXPECT_TRUE(outline);
        if (!shots.isEmpty()) image.save(shots + (dark ? "/widgets_dark.png" : "/widgets_light.png"));
    }
    ThemeHub::instance().apply(buildAppTheme(false, QStringLiteral("indigo")));
}

// A change of theme reaches every window: one up before it, and a dialog, a menu and a plain
// window first shown after it; three changes, so each finds the windows the one before styled. A
// window with a style sheet of its own keeps it.
TEST_F(WidgetsTest, AChangeOfThemeReachesEveryWindow) {
    QWidget before;
    auto* beforeButton = new QPushButton(QStringLiteral("Before"), &before);
    before.show();
    // A dialog shown once and kept hidden takes the theme when it shows again.
    QDialog kept;
    auto* keptButton = new QPushButton(QStringLiteral("Kept"), &kept);
    kept.show();
    QCoreApplication::processEvents();
    kept.hide();
    QWidget own;
    own.setStyleSheet(QStringLiteral("QPushButton { color: #123456; }"));
    auto* ownButton = new QPushButton(QStringLiteral("Own"), &own);
    own.show();
    // The brightness flips in each round, so a window that missed a change is left with the
    // colours of the other brightness.
    for (const bool dark : {true, false, true}) {
        const AppTheme theme = buildAppTheme(dark, QStringLiteral("ocean"));
        ThemeHub::instance().apply(theme);
        QDialog dialog;
        auto* dialogButton = new QPushButton(QStringLiteral("Dialog"), &dialog);
        dialog.show();
        QWidget later;
        auto* laterButton = new QPushButton(QStringLiteral("Later"), &later);
        later.show();
        QMenu menu;
        menu.addAction(QStringLiteral("Item"));
        // popup() returns at once, whereas exec() would block the case until the menu closed.
        menu.popup(QPoint(10, 10));
        QCoreApplication::processEvents();
        SCOPED_TRACE(dark ? "dark" : "light");
        // Shown after the events have been handled, and checked without handling more, so the
        // hidden dialog has to take the theme within show() itself.
        kept.show();
        for (QPushButton* button : {beforeButton, dialogButton, laterButton, keptButton}) {
            SCOPED_TRACE(button->text().toStdString());
            // Qt writes a style sheet's text colour into the palette when it polishes the button,
            // so the palette tells which sheet is in force.
            EXPECT_EQ(button->palette().color(QPalette::ButtonText), theme.scheme.primary);
        }
        kept.hide();
        EXPECT_EQ(menu.palette().color(QPalette::Window), theme.menuBackground());
        EXPECT_EQ(ownButton->palette().color(QPalette::ButtonText), QColor(0x123456));
        // An open menu holds the mouse and keyboard for its window, so it is closed before the
        // next round.
        menu.close();
    }
    // A kept window whose owner gives it a sheet of its own while it is hidden keeps that sheet.
    const QString custom = QStringLiteral("QPushButton { color: #654321; }");
    kept.show();
    QCoreApplication::processEvents();
    kept.hide();
    // The theme changes while the window is hidden, so new styling is due at its next show; the
    // sheet set in between has to win over it.
    ThemeHub::instance().apply(buildAppTheme(false, QStringLiteral("ocean")));
    kept.setStyleSheet(custom);
    kept.show();
    EXPECT_EQ(kept.styleSheet(), custom);
    EXPECT_EQ(keptButton->palette().color(QPalette::ButtonText), QColor(0x654321));
    ThemeHub::instance().apply(buildAppTheme(false, QStringLiteral("indigo")));
}

namespace {

// A painted control named for assistive technology is one: role, name, selected state, a press
// action that taps it, Tab focus and the keys of a button. Unnamed, it is a plain container.
TEST(TapControl, isAControlOnlyWhenNamed) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* tab = new TapControl;
    tab->setAccessibleName(QStringLiteral("History"));
    tab->setRole(QAccessible::PageTab);
    auto* backdrop = new TapControl;
    // The controls hold nothing that would give them a size, so it is fixed here to leave the
    // mouse click an area to hit.
    tab->setFixedSize(120, 40);
    backdrop->setFixedSize(120, 40);
    int tabTaps = 0, backdropTaps = 0;
    tab->onTap = [&] { ++tabTaps; };
    backdrop->onTap = [&] { ++backdropTaps; };
    column->addWidget(tab);
    column->addWidget(backdrop);
    window.show();

    QAccessibleInterface* named = QAccessible::queryAccessibleInterface(tab);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->role(), QAccessible::PageTab);
    EXPECT_EQ(named->text(QAccessible::Name), QStringLiteral("History"));
    EXPECT_FALSE(named->state().selected);
    // The interface fetched above is kept, so the state has to be read from the control at each
    // question and not stored once.
    tab->setSelected(true);
    EXPECT_TRUE(named->state().selected);
    ASSERT_NE(named->actionInterface(), nullptr);
    const QStringList actions = named->actionInterface()->actionNames();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.first(), QAccessibleActionInterface::pressAction());
    named->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tabTaps, 1);
    EXPECT_EQ(tab->focusPolicy(), Qt::TabFocus);
    tab->setFocus();
    // The press action gave one tap and each of the three keys adds one, which makes four.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(tab, static_cast<Qt::Key>(key));
    EXPECT_EQ(tabTaps, 4);
    tab->setEnabled(false);
    // A disabled control no longer offers the press, so assistive technology does not announce an
    // action that would do nothing.
    EXPECT_FALSE(named->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(backdrop);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain->role(), QAccessible::PageTab);
    EXPECT_NE(plain->role(), QAccessible::Button);
    EXPECT_EQ(backdrop->focusPolicy(), Qt::NoFocus);
    // The name decides only the keyboard and accessible side; a mouse click taps an unnamed
    // control too.
    QTest::mouseClick(backdrop, Qt::LeftButton);
    EXPECT_EQ(backdropTaps, 1);
}

// A screen reader reads a scroll area's child count, then asks for each child by index; a scroll bar
// that hides in between leaves it asking past the end, which answers no child.
TEST(ScrollAreaAccessible, answersAnIndexPastItsChildrenWithNoChild) {
    // Comes before the area is queried, because Qt keeps the interface it first makes for an
    // object and would go on using it.
    installScrollAreaAccessible();
    QScrollArea area;
    area.setWidget(new QWidget);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.resize(200, 200);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Client);
    ASSERT_EQ(a->childCount(), 2);
    EXPECT_EQ(a->child(0)->object(), area.viewport());
    // Qt places a scroll bar in a small container widget, and that container is the child listed,
    // not the bar.
    EXPECT_EQ(a->child(1)->object(), area.verticalScrollBar()->parentWidget());
    EXPECT_EQ(a->indexOfChild(a->child(1)), 1);
    // The count a screen reader would remember from before the bar goes away: two.
    const int counted = a->childCount();

    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ASSERT_FALSE(area.verticalScrollBar()->isVisible());
    EXPECT_EQ(a->childCount(), 1);
    // The indices are the bar's former place (1), the first past the old count (2), one far
    // outside, and a negative one. Each has to give null and not reach past the list.
    for (int index : {counted - 1, counted, 1 << 26, -1}) EXPECT_EQ(a->child(index), nullptr) << index;
    EXPECT_EQ(a->child(0)->object(), area.viewport());
}

// A run's progress steps paint the bar with the next frame, never inside the step (a paint there
// waits for the display server on every step).
TEST(ProgressBars, aStepIsPaintedWithTheNextFrame) {
    QProgressBar* bar = thinProgressBar(6, QStringLiteral("progress"));
    bar->resize(400, 6);
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
    // Uses up the paints left over from showing the bar, so nothing is pending when the count
    // starts at zero.
    setBarFraction(bar, 0.1);
    QCoreApplication::processEvents();
    int paints = 0;
    // Returns false from the filter so that the bar still gets its events; the paints are only
    // counted.
    struct PaintCount : QObject {
        int* count;
        explicit PaintCount(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++*count;
            return false;
        }
    } filter(&paints);
    bar->installEventFilter(&filter);
    // No events are handled in this loop, so a paint counted here could only have been made inside
    // setBarFraction.
    for (int step = 2; step <= 9; ++step) {
        setBarFraction(bar, step / 10.0);
        EXPECT_EQ(paints, 0) << step;
    }
    // The bar counts in thousandths: the last fraction, 0.9, becomes 900.
    EXPECT_EQ(bar->value(), 900);
    // Lets the event loop run until the paint arrives. Qt merges pending updates, so eight steps
    // may give a single paint.
    QTRY_VERIFY(paints >= 1);
    bar->removeEventFilter(&filter);
    delete bar;
}

}  // namespace

// The kept heights follow every change a plain QLabel's height follows: after each change the
// caching label answers what a fresh QLabel with the same settings answers, at widths asked before.
TEST(WrappingLabel, AnswersWhatAPlainLabelAnswersAfterEveryChange) {
    const QString shortText = QStringLiteral("Format-aware compression understands JSON, CSV and Parquet.");
    // The changes add up, since both labels keep the earlier ones: the rich text is measured with
    // the margins, the indent and the style sheet font still in place.
    const struct {
        const char* change;
        std::function<void(QLabel&)> apply;
    } changes[] = {
        {"nothing", [](QLabel&) {}},
        {"a longer text", [&](QLabel& l) { l.setText(shortText.repeated(3)); }},
        {"a larger font", [](QLabel& l) {
             QFont f = l.font();
             f.setPixelSize(22);
             l.setFont(f);
         }},
        {"a margin", [](QLabel& l) { l.setMargin(9); }},
        {"an indent", [](QLabel& l) { l.setIndent(30); }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(4, 12, 4, 12); }},
        {"a style sheet font", [](QLabel& l) { l.setStyleSheet(QStringLiteral("QLabel { font-size: 19px; }")); }},
        {"rich text", [](QLabel& l) {
             l.setTextFormat(Qt::RichText);
             l.setText(QStringLiteral("<b>Runs</b> entirely on your machine, <i>data never leaves it</i>."));
         }},
    };
    const int widths[] = {90, 240, 600};
    WrappingLabel cached(shortText);
    QLabel plain(shortText);
    // WrappingLabel wraps without being told to; the plain label needs it switched on to be
    // comparable.
    plain.setWordWrap(true);
    for (const auto& c : changes) {
        // The widths are the same as those asked after the change, so a height that was wrongly
        // kept would be given back and would differ.
        for (const int w : widths) (void)cached.heightForWidth(w);  // fill the kept heights first
        c.apply(cached);
        c.apply(plain);
        // A style sheet's font takes effect when the widget is polished. These labels are never
        // shown, so that is asked for here.
        cached.ensurePolished();
        plain.ensurePolished();
        for (const int w : widths) EXPECT_EQ(cached.heightForWidth(w), plain.heightForWidth(w)) << c.change << " at " << w;
    }
}

// The drop zone's outline is kept per size and colour: a second colour is not painted with the first.
TEST(DashedBorder, KeepsOneOutlinePerColour) {
    const QRectF rect(0, 0, 120, 60);
    auto painted = [&](const QColor& color) {
        QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Starting from transparent, the alpha alone tells
        // what was painted.
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintDashedBorder(p, rect, color, 2.0);
        // The painter has to let go of the image before it is returned.
        p.end();
        return image;
    };
    const QImage red = painted(Qt::red);
    const QImage blue = painted(Qt::blue);
    // Painted after blue, so it also checks that the outline kept for blue has not replaced the
    // one for red.
    const QImage redAgain = painted(Qt::red);
    int redPixels = 0, bluePixels = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            // Only fully opaque pixels are compared, since partly covered ones at the edges do not
            // hold the exact colour.
            if (qAlpha(red.pixel(x, y)) == 255) {
                ++redPixels;
                EXPECT_EQ(QColor(red.pixel(x, y)), QColor(Qt::red));
            }
            if (qAlpha(blue.pixel(x, y)) == 255) {
                ++bluePixels;
                EXPECT_EQ(QColor(blue.pixel(x, y)), QColor(Qt::blue));
            }
        }
    // Without a lower bound, empty images would pass every check here. The equal counts then show
    // that both colours draw the same outline.
    EXPECT_GT(redPixels, 100);
    EXPECT_EQ(redPixels, bluePixels);
    EXPECT_EQ(red, redAgain);
}
