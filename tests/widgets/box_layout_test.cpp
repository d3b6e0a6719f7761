// Rows and columns written as a tree: where their items land (stretch, spacing, gaps, alignment,
// nesting), which margins they keep, and who owns the widgets.

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QWidget>

#include <memory>

#include "widgets/box_layout.h"
#include "widgets/screen_parts.h"

using namespace fenwa;

namespace {

// A widget that asks for 20 x 20 and takes more when it is given more.
class Block : public QWidget {
public:
    QSize sizeHint() const override { return {20, 20}; }
};

// Lays out `host` at the size, as a shown window would.
void lay(QWidget& host, QSize size) {
    host.resize(size);
    host.layout()->activate();
}

}  // namespace

TEST(BoxLayout, PlacesItemsAlongTheRowAndColumn) {
    struct Case {
        const char* name;
        std::function<Box(Block*, Block*, Block*)> build;
        QSize size;
        QRect a, b, c;
    };
    const Case cases[] = {
        // A stretch pushes what follows to the far end; the blocks keep their own width. Null entries
        // are left out, with no spacing of their own.
        {"stretch between", [](Block* a, Block* b, Block* c) { return row({a, nullptr, b, stretch(), nullptr, c}).spacing(5).margins(0); },
         {200, 20}, {0, 0, 20, 20}, {25, 0, 20, 20}, {180, 0, 20, 20}},
        // Stretch factors share the room left after spacing: 2 : 1, the first block keeping its hint.
        {"grow factors", [](Block* a, Block* b, Block* c) { return row({a, grow(b, 2), grow(c)}).spacing(10).margins(0); },
         {200, 20}, {0, 0, 20, 20}, {30, 0, 107, 20}, {147, 0, 53, 20}},
        // A gap is along the column; the spacing comes once between the blocks it separates.
        {"gap in a column", [](Block* a, Block* b, Block* c) { return column({a, gap(30), b, c, stretch()}).spacing(4).margins(0); },
         {20, 200}, {0, 0, 20, 20}, {0, 54, 20, 20}, {0, 78, 20, 20}},
        // Margins inset every item; an aligned item keeps its hint instead of the whole width.
        {"margins and alignment",
         [](Block* a, Block* b, Block* c) { return column({a, align(b, Qt::AlignRight), c, stretch()}).spacing(0).margins(3, 4, 5, 6); },
         {100, 100}, {3, 4, 92, 20}, {75, 24, 20, 20}, {3, 44, 92, 20}},
        // A nested row shares its column's width; its own stretch and spacing apply inside it.
        {"nested row",
         [](Block* a, Block* b, Block* c) { return column({row({a, stretch(), b}).spacing(0), c, stretch()}).spacing(2).margins(0); },
         {100, 100}, {0, 0, 20, 20}, {80, 0, 20, 20}, {0, 22, 100, 20}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QWidget host;
        auto *a = new Block, *b = new Block, *c = new Block;
        k.build(a, b, c).on(&host);
        lay(host, k.size);
        EXPECT_EQ(a->geometry(), k.a);
        EXPECT_EQ(b->geometry(), k.b);
        EXPECT_EQ(c->geometry(), k.c);
    }
}

// Without spacing or margins set, a row keeps what a plain layout has: the style's margins when it
// is a widget's layout, none when it is nested, and the style's spacing. Screens ported to it keep
// their look only so.
TEST(BoxLayout, UnsetSpacingAndMarginsAreQtsOwn) {
    QWidget plain;
    auto* plainOuter = new QVBoxLayout(&plain);
    auto* plainInner = new QHBoxLayout;
    plainOuter->addLayout(plainInner);

    QWidget built;
    const Box inner = row({});
    column({inner}).on(&built);

    EXPECT_EQ(built.layout()->contentsMargins(), plainOuter->contentsMargins());
    EXPECT_EQ(inner.layout()->contentsMargins(), plainInner->contentsMargins());
    EXPECT_EQ(built.layout()->spacing(), plainOuter->spacing());
    EXPECT_EQ(inner.layout()->spacing(), plainInner->spacing());
    EXPECT_NE(built.layout()->contentsMargins(), QMargins());  // the style's, so the comparison means something
}

// Widgets join the widget the tree is installed on, at any depth, and go with it; a nested row is
// owned by its column.
TEST(BoxLayout, TheInstalledWidgetOwnsTheWholeTree) {
    QPointer<QWidget> a = new Block, b = new Block, c = new Block;
    auto holder = std::make_unique<QWidget>();
    const Box inner = row({a.data(), grow(b.data())});
    column({inner, c.data()}).on(holder.get());
    EXPECT_EQ(a->parentWidget(), holder.get());
    EXPECT_EQ(b->parentWidget(), holder.get());
    EXPECT_EQ(c->parentWidget(), holder.get());
    EXPECT_EQ(inner.layout()->parent(), holder->layout());

    // Items appended later to a layout already installed are parented at once.
    QPointer<QWidget> d = new Block;
    append(inner.layout(), {gap(4), d.data()});
    EXPECT_EQ(d->parentWidget(), holder.get());
    EXPECT_EQ(inner.layout()->count(), 4);

    holder.reset();
    EXPECT_TRUE(!a && !b && !c && !d);
}

// rowOf and columnOf are the same trees in a widget without margins: rowOf ends with a stretch
// unless told not to.
TEST(BoxLayout, RowOfAndColumnOfHoldTheirItemsWithoutMargins) {
    for (const bool trailingStretch : {true, false}) {
        SCOPED_TRACE(trailingStretch);
        auto *a = new Block, *b = new Block;
        std::unique_ptr<QWidget> r(rowOf({a, b}, trailingStretch, 6));
        lay(*r, {200, 20});
        // The stretch takes the free room; without it the blocks share it.
        EXPECT_EQ(a->geometry(), trailingStretch ? QRect(0, 0, 20, 20) : QRect(0, 0, 97, 20));
        EXPECT_EQ(b->geometry(), trailingStretch ? QRect(26, 0, 20, 20) : QRect(103, 0, 97, 20));
    }
    auto *a = new Block, *b = new Block;
    std::unique_ptr<QWidget> c(columnOf({a, b}, 3));
    lay(*c, {50, 43});
    EXPECT_EQ(a->geometry(), QRect(0, 0, 50, 20));
    EXPECT_EQ(b->geometry(), QRect(0, 23, 50, 20));
}
