/*
 * Pins the theme to literal values: palette tokens and their mixing, the schemes and text styles
 * built from them, and the space the application's style sheet leaves around the contents of
 * buttons and fields. The colour and text tests only compare returned values. The control test
 * first applies a theme through the shared ThemeHub, then builds widgets and asks their style for
 * geometry without showing them.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>

#include <functional>
#include <memory>

#include "theme/app_colors.h"
#include "theme/app_theme.h"

using namespace fenwa;

namespace {
// Leaves out the opacity and writes capitals, so the result compares directly with the table
// strings below.
QString hex(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }
}  // namespace

// Each row fixes the four colours a palette sets for one brightness; the remaining checks compare
// with those colours or with the base set of the same brightness.
TEST(AppColorsTest, PalettesReplaceOnlyTheirTokens) {
    struct Row {
        const char* palette;
        bool dark;
        const char *accent, *secondary, *tertiary, *convert;
    };
    const Row rows[] = {
        {"indigo", false, "#6366F1", "#06B6D4", "#10B981", "#F59E0B"},
        {"indigo", true, "#818CF8", "#22D3EE", "#34D399", "#F59E0B"},
        {"ocean", false, "#0EA5E9", "#14B8A6", "#6366F1", "#F59E0B"},
        {"ocean", true, "#38BDF8", "#2DD4BF", "#818CF8", "#F59E0B"},
        {"forest", false, "#16A34A", "#0D9488", "#0EA5E9", "#F59E0B"},
        {"forest", true, "#4ADE80", "#14B8A6", "#38BDF8", "#F59E0B"},
        {"flame", false, "#F97316", "#EA580C", "#A855F7", "#3B82F6"},
        {"flame", true, "#F97316", "#FB923C", "#C084FC", "#60A5FA"},
        {"violet", false, "#9333EA", "#EC4899", "#0EA5E9", "#F59E0B"},
        {"violet", true, "#C084FC", "#F472B6", "#38BDF8", "#F59E0B"},
        {"silverFox", false, "#697485", "#B44446", "#64242F", "#F59E0B"},
        {"silverFox", true, "#9CA3AF", "#F87171", "#F87171", "#F59E0B"},
        {"darkWaters", false, "#628699", "#B9D9EB", "#353E43", "#F59E0B"},
        {"darkWaters", true, "#93C5D0", "#CBEAF5", "#6B7280", "#F59E0B"},
        {"emeraldSpring", false, "#135E4B", "#EC849A", "#34542C", "#F59E0B"},
        {"emeraldSpring", true, "#34D399", "#F9A8C4", "#4D7A3F", "#F59E0B"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.palette) + (r.dark ? " dark" : " light"));
        const AppColors c = AppColors::forPalette(QString::fromLatin1(r.palette), r.dark);
        const AppColors base = AppColors::base(r.dark);
        EXPECT_EQ(hex(c.accent), r.accent);
        EXPECT_EQ(hex(c.secondary), r.secondary);
        EXPECT_EQ(hex(c.tertiary), r.tertiary);
        EXPECT_EQ(hex(c.convert), r.convert);
        EXPECT_EQ(c.highlight, c.accent);
        EXPECT_EQ(c.ratio, c.accent);
        // rgb() ignores opacity, so this compares the channels alone and the next check takes the
        // opacity. Its tolerance of 0.003 is less than one step of an 8-bit alpha (1/255, about
        // 0.0039).
        EXPECT_EQ(c.accentSoft.rgb(), c.accent.rgb());
        EXPECT_NEAR(c.accentSoft.alphaF(), 0.2, 0.003);
        // Tokens outside the palette stay the base set's.
        for (auto token : {&AppColors::border, &AppColors::borderSubtle, &AppColors::divider, &AppColors::success,
                           &AppColors::warning, &AppColors::info, &AppColors::warningStrong, &AppColors::purple,
                           &AppColors::neutral, &AppColors::teal})
            EXPECT_EQ(c.*token, base.*token);
    }
    // An unknown name falls back to the base set. The count matches the table's 16 rows, 8 names
    // in two brightnesses, so a palette added without rows is noticed here.
    EXPECT_EQ(AppColors::forPalette(QStringLiteral("nope"), false), AppColors::base(false));
    EXPECT_EQ(AppColors::paletteNames().size(), 8);
}

TEST(AppColorsTest, LerpMixesEveryTokenAndNoneKeepsThem) {
    const AppColors ocean = AppColors::forPalette(QStringLiteral("ocean"), false);
    const AppColors forest = AppColors::forPalette(QStringLiteral("forest"), false);
    EXPECT_EQ(ocean.lerp(nullptr, 0.5), ocean);
    // Channels mix one by one and halves round up: red 14 and 22 give 18 (0x12), green 165 and 163
    // give 164 (0xA4), blue 233 and 74 give 153.5, so 154 (0x9A).
    const AppColors mid = ocean.lerp(&forest, 0.5);
    // Midpoint of #0EA5E9 and #16A34A.
    EXPECT_EQ(mid.accent, QColor(0x12, 0xA4, 0x9A));
    EXPECT_EQ(ocean.lerp(&forest, 1.0), forest);
    EXPECT_EQ(ocean.lerp(&forest, 0.0), ocean);
    // Opacity interpolates too.
    AppColors clear = ocean;
    clear.accentSoft = QColor(0, 0, 0, 0);
    // The alpha of 0 mixes with ocean's 0.2, which is 51 of 255; half of that is 25.5, rounded to
    // 26.
    EXPECT_EQ(clear.lerp(&ocean, 0.5).accentSoft.alpha(), 26);
}

TEST(AppThemeTest, DarkSchemeUsesFixedGreysForEveryPalette) {
    for (const QString& palette : AppColors::paletteNames()) {
        SCOPED_TRACE(palette.toStdString());
        const AppTheme dark = buildAppTheme(true, palette);
        EXPECT_EQ(dark.scheme.surface, QColor(0x0D0D10));
        EXPECT_EQ(dark.scheme.surfaceContainerLowest, QColor(0x0A0A0D));
        EXPECT_EQ(dark.scheme.surfaceContainerLow, QColor(0x131317));
        EXPECT_EQ(dark.scheme.surfaceContainer, QColor(0x17171C));
        EXPECT_EQ(dark.scheme.surfaceContainerHigh, QColor(0x1A1A1F));
        EXPECT_EQ(dark.scheme.surfaceContainerHighest, QColor(0x212127));
        EXPECT_EQ(dark.scheme.onSurface, QColor(0xEEEEF2));
        EXPECT_EQ(dark.scheme.onSurfaceVariant, QColor(0x8888A0));
        EXPECT_EQ(dark.scheme.outline, QColor(0x3A3A50));
        EXPECT_EQ(dark.scheme.outlineVariant, QColor(0x2A2A3A));
        // The light surface follows the seed.
        const AppTheme light = buildAppTheme(false, palette);
        EXPECT_EQ(light.scheme.surface, tonalSpotScheme(light.colors.accent.rgb(), false).surface);
    }
    // The comparison in the loop would also hold if the scheme ignored its seed, so two palettes
    // must really differ.
    EXPECT_NE(buildAppTheme(false, QStringLiteral("ocean")).scheme.surface,
              buildAppTheme(false, QStringLiteral("flame")).scheme.surface);
}

TEST(AppThemeTest, TextThemeSizesWeightsAndColours) {
    const AppTheme t = buildAppTheme(false, QStringLiteral("indigo"));
    struct Row {
        const TextStyle* style;
        double size;
        int weight;
        bool muted;
    };
    // The rows point into t.text, so t has to outlive them. Muted styles take the onSurfaceVariant
    // colour, the others onSurface.
    const TextTheme& x = t.text;
    const Row rows[] = {{&x.displayLarge, 57, 700, false}, {&x.displayMedium, 45, 700, false},
                        {&x.displaySmall, 36, 700, false}, {&x.headlineLarge, 28, 700, false},
                        {&x.headlineMedium, 24, 600, false}, {&x.headlineSmall, 20, 600, false},
                        {&x.titleLarge, 18, 700, false},  {&x.titleMedium, 15, 600, false},
                        {&x.titleSmall, 13, 600, false},  {&x.bodyLarge, 14, 400, false},
                        {&x.bodyMedium, 13, 400, false},  {&x.bodySmall, 12, 400, true},
                        {&x.labelLarge, 13, 600, false},  {&x.labelMedium, 11, 600, true},
                        {&x.labelSmall, 10, 600, true}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.style->size, r.size);
        EXPECT_EQ(r.style->weight, r.weight);
        EXPECT_EQ(r.style->color, r.muted ? t.scheme.onSurfaceVariant : t.scheme.onSurface);
        EXPECT_EQ(r.style->lineHeight, 1.4);
    }
    EXPECT_EQ(x.titleLarge.letterSpacing, -0.3);
    EXPECT_EQ(x.labelSmall.letterSpacing, 0.4);
}

namespace {

// initStyleOption is protected in Qt; the using declaration opens it so that boxOf can fill an
// option as the widget itself would. Neither struct has Q_OBJECT, hence the dynamic_cast there.
struct Button : QPushButton {
    using QPushButton::initStyleOption;
};
struct Field : QLineEdit {
    using QLineEdit::initStyleOption;
};

// Border and padding of a control in a state, read back from the style as the space around its
// contents.
QMargins boxOf(QWidget& w, QStyle::State extra) {
    // The size only has to leave room for the contents, since the result is a difference between
    // two rectangles.
    const QRect rect(0, 0, 200, 40);
    QRect inner;
    if (auto* b = dynamic_cast<Button*>(&w)) {
        QStyleOptionButton opt;
        b->initStyleOption(&opt);
        opt.rect = rect;
        // Added after initStyleOption, which sets the state from the widget and would overwrite
        // it. This way focus, hover and press are tested without a window or real input.
        opt.state |= extra;
        inner = w.style()->subElementRect(QStyle::SE_PushButtonContents, &opt, &w);
    } else {
        // Casting to a reference throws std::bad_cast for a widget that is neither of the two
        // types, instead of measuring it wrongly.
        auto& f = dynamic_cast<Field&>(w);
        QStyleOptionFrame opt;
        f.initStyleOption(&opt);
        opt.rect = rect;
        opt.state |= extra;
        inner = w.style()->subElementRect(QStyle::SE_LineEditContents, &opt, &w);
    }
    // QRect::right() and bottom() lie one pixel inside the edge, but on both rectangles, so the
    // offset cancels. With contents from x 14 to 185 in a rectangle from 0 to 199, left and right
    // both come out as 14.
    return {inner.left() - rect.left(), inner.top() - rect.top(), rect.right() - inner.right(),
            rect.bottom() - inner.bottom()};
}

}  // namespace

// A control marked in the application's sheet keeps its box in every state: the rules for a
// focused, hovered or pressed button or field (a 2 px ring, other padding) do not reach it.
TEST(AppThemeTest, MarkedControlsKeepTheirBoxInEveryState) {
    // Has to come before the widgets are measured, as their boxes come from the sheet. The theme
    // stays applied when the test ends.
    ThemeHub::instance().apply(buildAppTheme(false, QStringLiteral("flame")));
    // The makers return a bare pointer that the loop over the rows takes ownership of. They set
    // the properties before the widget is polished, because sheet rules that select on a property
    // are not matched again when it changes later.
    auto painted = [](bool enabled) {
        auto* b = new Button;
        b->setProperty("kind", QStringLiteral("painted"));
        b->setEnabled(enabled);
        return static_cast<QWidget*>(b);
    };
    auto on = [&] { return painted(true); };
    auto textButton = [](bool entry) {
        auto* b = new Button;
        b->setProperty("kind", QStringLiteral("text"));
        if (entry) b->setProperty("menuEntry", true);
        return static_cast<QWidget*>(b);
    };
    auto field = [](bool compact) {
        auto* f = new Field;
        if (compact) f->setProperty("compact", true);
        return static_cast<QWidget*>(f);
    };
    using S = QStyle;
    struct Row {
        const char* what;
        std::function<QWidget*()> make;
        QStyle::State state;
        QMargins box;
    };
    // Boxes read left, top, right, bottom in pixels. The painted button has none in any of its
    // five states. A popup entry goes from 12 and 0 at rest to 14 and 2 with focus, and a compact
    // field from 9 and 7 to 10 and 8.
    const Row rows[] = {
        {"painted button", on, S::State_None, {0, 0, 0, 0}},
        {"painted button, focused", on, S::State_HasFocus, {0, 0, 0, 0}},
        {"painted button, hovered", on, S::State_MouseOver, {0, 0, 0, 0}},
        {"painted button, pressed", on, S::State_Sunken, {0, 0, 0, 0}},
        {"painted button, disabled", [&] { return painted(false); }, S::State_None, {0, 0, 0, 0}},
        {"text button, focused", [&] { return textButton(false); }, S::State_HasFocus, {12, 2, 12, 2}},
        {"popup entry", [&] { return textButton(true); }, S::State_None, {12, 0, 12, 0}},
        {"popup entry, focused", [&] { return textButton(true); }, S::State_HasFocus, {14, 2, 14, 2}},
        {"field, focused", [&] { return field(false); }, S::State_HasFocus, {12, 10, 12, 10}},
        {"compact field", [&] { return field(true); }, S::State_None, {9, 7, 9, 7}},
        {"compact field, focused", [&] { return field(true); }, S::State_HasFocus, {10, 8, 10, 8}},
    };
    for (const Row& r : rows) {
        std::unique_ptr<QWidget> w(r.make());
        // The widget is never shown, so the sheet must be applied to it explicitly before its
        // style is asked.
        w->ensurePolished();
        EXPECT_EQ(boxOf(*w, r.state), r.box) << r.what;
    }

    // Both buttons share text and kind, so the compact property alone accounts for a difference in
    // height.
    Button text, compact;
    for (Button* b : {&text, &compact}) {
        b->setText(QStringLiteral("Download"));
        b->setProperty("kind", QStringLiteral("text"));
    }
    compact.setProperty("compact", true);
    text.ensurePolished();
    compact.ensurePolished();
    EXPECT_EQ(compact.font().pixelSize(), 11);
    EXPECT_EQ(compact.font().weight(), QFont::Bold);
    EXPECT_LT(compact.sizeHint().height(), text.sizeHint().height());
}
