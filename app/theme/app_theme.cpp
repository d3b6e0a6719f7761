/*
 * Turns a palette name and a brightness into a full theme and puts it on the running application.
 * Accent colours seed a tonal scheme, the scheme colours the text styles, and the result is
 * rendered as a QPalette and one long style sheet. ThemeHub::apply installs both and emits changed
 * last. The hub's current sheet, first sheet and two window lists are shared between apply and the
 * event filter, which decide whether a window is restyled at once, when first polished or when it
 * next shows.
 */
#include "theme/app_theme.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QStyle>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

#include "theme/app_fonts.h"

namespace fenwa {
namespace {

// Empty means no override, so reducedMotion goes on to the environment and the style. The
// reference lets the setter write the same object that the query reads.
std::optional<bool>& reducedMotionOverride() {
    static std::optional<bool> value;
    return value;
}

// Leaves lineHeight at the struct's default of 1.4; the other fields are all set here.
TextStyle style(double size, int weight, const QColor& color, double letterSpacing = 0) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.color = color;
    s.letterSpacing = letterSpacing;
    return s;
}

// Rounds to whole pixels, so 12.6 becomes "13px". Letter spacing does not go through here, because
// a value such as -0.3 would be lost.
QString px(double v) { return QString::number(v, 'f', 0) + QStringLiteral("px"); }

}  // namespace

// Scales the alpha the colour already has instead of replacing it: opacity 0.38 on an opaque
// colour gives 0.38, on a half transparent one 0.19. The opacity is expected between 0 and 1.
QColor withAlpha(const QColor& c, double opacity) {
    QColor out = c;
    out.setAlphaF(static_cast<float>(opacity * c.alphaF()));
    return out;
}

// Ends in a semicolon, so callers can append further declarations directly. The family is quoted
// because a name may contain spaces.
QString fontCss(const QString& family, double pixelSize, int weight, double letterSpacing) {
    // The first arg call fills %1 and %2 in one pass; the weight then takes the lowest marker
    // left, %3.
    QString css = QStringLiteral("font-family: \"%1\"; font-size: %2; font-weight: %3;")
                      .arg(family, px(pixelSize))
                      .arg(weight);
    // Zero spacing is left out altogether. Other values keep one decimal, so -0.3 gives
    // "letter-spacing: -0.3px".
    if (letterSpacing != 0) css += QStringLiteral(" letter-spacing: %1px;").arg(QString::number(letterSpacing, 'f', 1));
    return css;
}

// Replaces the widget's whole sheet, so rules set on it earlier are lost. The declarations have no
// selector, so Qt applies them to the widget's children as well.
void styleText(QWidget* widget, const QString& family, double pixelSize, int weight, const QColor& color,
               double letterSpacing) {
    widget->setStyleSheet(fontCss(family, pixelSize, weight, letterSpacing) +
                          QStringLiteral(" color: %1; background: transparent;").arg(cssColor(color)));
}

// A given colour replaces only the colour of the style. The family is the text font whatever the
// style, and lineHeight has no part in the sheet.
void styleText(QWidget* widget, const TextStyle& style, std::optional<QColor> color) {
    styleText(widget, textFontFamily(), style.size, style.weight, color.value_or(style.color), style.letterSpacing);
}

// Alpha is written as a fraction with three decimals: black at 0.38 becomes "rgba(0, 0, 0,
// 0.380)".
QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

QFont TextStyle::font() const { return appFont(textFontFamily(), size, weight, letterSpacing); }

// Sets no background, unlike styleText, so the rule that takes this fragment can choose its own.
QString TextStyle::css() const {
    return fontCss(textFontFamily(), size, weight, letterSpacing) + QStringLiteral(" color: %1;").arg(cssColor(color));
}

// Copies the two text colours into the styles, so a later change to the scheme does not reach them
// and the text theme has to be built again. The muted colour goes to bodySmall, labelMedium and
// labelSmall.
TextTheme buildTextTheme(const ColorScheme& s) {
    const QColor on = s.onSurface, muted = s.onSurfaceVariant;
    TextTheme t;
    t.displayLarge = style(57, 700, on);
    t.displayMedium = style(45, 700, on);
    t.displaySmall = style(36, 700, on);
    t.headlineLarge = style(28, 700, on);
    t.headlineMedium = style(24, 600, on);
    t.headlineSmall = style(20, 600, on);
    t.titleLarge = style(18, 700, on, -0.3);
    t.titleMedium = style(15, 600, on);
    t.titleSmall = style(13, 600, on);
    t.bodyLarge = style(14, 400, on);
    t.bodyMedium = style(13, 400, on);
    t.bodySmall = style(12, 400, muted);
    t.labelLarge = style(13, 600, on);
    t.labelMedium = style(11, 600, muted);
    t.labelSmall = style(10, 600, muted, 0.4);
    return t;
}

// The order matters: the accent must exist before it seeds the scheme, and the dark overrides must
// be in place before the text styles copy their colours.
AppTheme buildAppTheme(bool dark, const QString& palette) {
    AppTheme t;
    t.dark = dark;
    t.palette = palette;
    t.colors = AppColors::forPalette(palette, dark);
    t.scheme = tonalSpotScheme(t.colors.accent.rgb(), dark);
    // Dark mode fixes the surfaces, text and outlines to the same values for every palette, while
    // primary, error and the inverse roles stay as generated from the accent. QColor built from
    // such a number ignores the alpha byte, so these colours are opaque.
    if (dark) {
        ColorScheme& s = t.scheme;
        s.surface = QColor(0x0D0D10);
        s.surfaceContainerLowest = QColor(0x0A0A0D);
        s.surfaceContainerLow = QColor(0x131317);
        s.surfaceContainer = QColor(0x17171C);
        s.surfaceContainerHigh = QColor(0x1A1A1F);
        s.surfaceContainerHighest = QColor(0x212127);
        s.onSurface = QColor(0xEEEEF2);
        s.onSurfaceVariant = QColor(0x8888A0);
        s.outline = QColor(0x3A3A50);
        s.outlineVariant = QColor(0x2A2A3A);
    }
    // Built last, so that dark body text takes 0xEEEEF2 and muted text 0x8888A0 instead of the
    // generated colours.
    t.text = buildTextTheme(t.scheme);
    return t;
}

// Fixed colours outside the scheme, the same for every palette. The palette's Base role and the
// input rules of the style sheet both read this, which keeps the two in step.
QColor AppTheme::inputFill() const { return dark ? QColor(0x1F2937) : QColor(0xF9FAFB); }
QColor AppTheme::menuBackground() const { return dark ? QColor(0x1F2937) : QColor(Qt::white); }
// Only the dark colour is fixed; in light mode the bar merges with the generated surface.
QColor AppTheme::navigationBarBackground() const { return dark ? QColor(0x111827) : scheme.surface; }

// Covers what the style sheet does not reach, such as widgets and icons that paint themselves from
// palette roles. Setting a role without a group fills the active, inactive and disabled groups
// together.
QPalette AppTheme::qpalette() const {
    const ColorScheme& s = scheme;
    QPalette p;
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, inputFill());
    p.setColor(QPalette::AlternateBase, s.surfaceContainerLow);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Button, s.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.primary);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(QPalette::Light, s.surfaceContainerHighest);
    p.setColor(QPalette::Midlight, s.surfaceContainerHigh);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    // Black at 60 of 255, about 24 percent, in both brightnesses.
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    // Must follow the general settings above, which also wrote the disabled group and would
    // overwrite it. The strength of 0.38 matches the disabled text in the style sheet.
    const QColor disabled = withAlpha(s.onSurface, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// Among rules of equal weight Qt lets the later one win, so the order of the blocks is part of the
// design: the general button rule comes first, then its kinds, then focus. Each block numbers its
// own placeholders from %1, so a colour added to one block leaves the others alone.
QString AppTheme::styleSheet() const {
    const ColorScheme& s = scheme;
    const QString inter = textFontFamily();
    const QString display = displayFontFamily();
    QString css;
    css += QStringLiteral(
               "QToolTip { background: %1; color: %2; border: none; border-radius: 6px; padding: 4px 8px;"
               " font-family: \"%3\"; font-size: 12px; }\n")
               .arg(cssColor(s.inverseSurface), cssColor(s.onInverseSurface), inter);
    // Buttons: filled, outlined (default), text and icon.
    const QString label = QStringLiteral("font-family: \"%1\"; font-size: 13px; font-weight: 600; letter-spacing: 0.2px;").arg(display);
    // The label fragment goes in whole as %1. Hover and pressed tint the transparent button with 8
    // and 12 percent of primary. The 1 px border and 20 px side padding make an inset of 21 px,
    // which the focus rule keeps with 2 and 19.
    css += QStringLiteral(
               "QPushButton { %1 min-width: 64px; min-height: 36px; padding: 0px 20px; border-radius: 10px;"
               " border: 1px solid %2; background: transparent; color: %3; }\n"
               "QPushButton:hover { background: %4; }\n"
               "QPushButton:pressed { background: %5; }\n"
               "QPushButton:disabled { color: %6; border-color: %7; }\n")
               .arg(label, cssColor(s.outline), cssColor(s.primary), cssColor(withAlpha(s.primary, 0.08)),
                    cssColor(withAlpha(s.primary, 0.12)), cssColor(withAlpha(s.onSurface, 0.38)),
                    cssColor(withAlpha(s.onSurface, 0.12)));
    // Hover and pressed mix primary with onPrimary instead of lowering its alpha, which would let
    // the surface show through the fill. Having no border, this kind has an inset of 20 px, so its
    // focus rule takes two pixels from the padding: 2 and 18.
    css += QStringLiteral(
               "QPushButton[kind=\"filled\"] { background: %1; color: %2; border: none; padding: 10px 20px; }\n"
               "QPushButton[kind=\"filled\"]:hover { background: %3; }\n"
               "QPushButton[kind=\"filled\"]:pressed { background: %4; }\n"
               "QPushButton[kind=\"filled\"]:disabled { background: %5; color: %6; }\n")
               .arg(cssColor(s.primary), cssColor(s.onPrimary), cssColor(lerpColor(s.primary, s.onPrimary, 0.08)),
                    cssColor(lerpColor(s.primary, s.onPrimary, 0.12)), cssColor(withAlpha(s.onSurface, 0.12)),
                    cssColor(withAlpha(s.onSurface, 0.38)));
    // A radius of 18 px is half of the 36 px minimum, which makes an icon button of that size
    // round. The kind is a dynamic property: if it changes after the widget has been styled, Qt
    // needs a new polish to notice.
    css += QStringLiteral(
               "QPushButton[kind=\"text\"] { border: none; min-width: 44px; padding: 0px 12px; }\n"
               "QPushButton[kind=\"icon\"], QToolButton { border: none; min-width: 36px; min-height: 36px; padding: 0px;"
               " border-radius: 18px; background: transparent; }\n"
               "QPushButton[kind=\"icon\"]:hover, QToolButton:hover { background: %1; }\n")
               .arg(cssColor(withAlpha(s.onSurface, 0.08)));
    // Keyboard focus: a 2 px ring on every button (padding less one pixel, so nothing moves); on
    // a filled button in the text colour, which stands out against its fill and the surface.
    css += QStringLiteral(
               "QPushButton:focus { border: 2px solid %1; padding: 0px 19px; }\n"
               "QPushButton[kind=\"filled\"]:focus { border: 2px solid %2; padding: 8px 18px; }\n"
               "QPushButton[kind=\"text\"]:focus { border: 2px solid %1; padding: 0px 10px; }\n"
               "QPushButton[kind=\"icon\"]:focus, QToolButton:focus { border: 2px solid %1; }\n"
               "QAbstractScrollArea[focusRing=\"true\"]:focus { border: 2px solid %1; border-radius: 8px; }\n")
               .arg(cssColor(s.primary), cssColor(s.onSurface));
    // Text inputs: filled, 1 px outline at half strength, 2 px primary outline when focused.
    css += QStringLiteral(
               "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {"
               " background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 9px 11px;"
               " font-family: \"%4\"; font-size: 13px; selection-background-color: %5; selection-color: %6; }\n"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,"
               " QComboBox:focus { border: 2px solid %5; padding: 8px 10px; }\n"
               "QLineEdit:disabled, QComboBox:disabled { border-color: %7; color: %8; }\n"
               "QComboBox::drop-down { border: none; width: 24px; }\n")
               .arg(cssColor(inputFill()), cssColor(s.onSurface), cssColor(withAlpha(s.outline, 0.5)), inter,
                    cssColor(s.primary), cssColor(s.onPrimary), cssColor(withAlpha(s.onSurface, 0.12)),
                    cssColor(withAlpha(s.onSurface, 0.38)));
    // Menus.
    css += QStringLiteral(
               "QMenu { background: %1; border: 1px solid %2; border-radius: 10px; padding: 4px 0px; }\n"
               "QMenu::item { font-family: \"%3\"; font-size: 13px; color: %4; padding: 0px 8px; min-height: 36px;"
               " min-width: 120px; border-radius: 6px; margin: 0px 4px; }\n"
               "QMenu::item:selected { background: %5; }\n"
               "QMenu::item:disabled { color: %6; }\n"
               "QMenu::separator { height: 1px; background: %2; margin: 4px 0px; }\n")
               .arg(cssColor(menuBackground()), cssColor(s.outlineVariant), inter, cssColor(s.onSurface),
                    cssColor(withAlpha(s.onSurface, 0.08)), cssColor(withAlpha(s.onSurface, 0.38)));
    // Slim scroll bars.
    css += QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
               "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
               "QScrollBar::handle { background: %1; border-radius: 3px; min-height: 32px; min-width: 32px; }\n"
               "QScrollBar::handle:hover { background: %2; }\n"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }\n"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
               "QScrollArea { background: transparent; border: none; }\n"
               "QScrollArea > QWidget > QWidget { background: transparent; }\n")
               .arg(cssColor(withAlpha(s.onSurfaceVariant, 0.35)), cssColor(withAlpha(s.onSurfaceVariant, 0.6)));
    // Check boxes, progress bars, chips.
    css += QStringLiteral(
               "QCheckBox, QRadioButton { font-family: \"%1\"; font-size: 13px; color: %2; spacing: 8px; }\n"
               "QProgressBar { background: %3; border: none; border-radius: 3px; max-height: 6px; }\n"
               "QProgressBar::chunk { background: %4; border-radius: 3px; }\n"
               "QLabel[chip=\"true\"] { padding: 4px 8px; border-radius: 8px; border: 1px solid %5; }\n"
               "QFrame[hairline=\"true\"] { background: %5; border: none; }\n")
               .arg(inter, cssColor(s.onSurface), cssColor(s.surfaceContainerHighest), cssColor(colors.highlight),
                    cssColor(s.outlineVariant));
    // Top bars.
    css += QStringLiteral(
               "QWidget[topBar=\"true\"] { background: %1; }\n"
               "QLabel[topBarTitle=\"true\"] { font-family: \"%2\"; font-size: 16px; font-weight: 700;"
               " letter-spacing: -0.3px; color: %3; }\n")
               .arg(cssColor(s.surface), inter, cssColor(s.onSurface));
    // Marked controls that keep their look in every state: a button its widget paints, an icon
    // button inside a line of text, a compact button or search field, a text button that is an
    // entry of a popup list and a list on its parent's surface. Last, so that they win over the
    // state rules above of the same weight; a text button's :focus weighs more, so the entry
    // names it.
    css += QStringLiteral(
        "QPushButton[kind=\"painted\"] { min-width: 0px; min-height: 0px; padding: 0px; border: none;"
        " background: transparent; }\n"
        "QToolButton[kind=\"inline\"] { border: none; padding: 1px; background: transparent; }\n"
        "QPushButton[compact=\"true\"] { font-size: 11px; font-weight: 700; min-height: 24px; }\n"
        "QLineEdit[compact=\"true\"] { font-size: 11px; padding: 6px 8px; }\n"
        "QPushButton[menuEntry=\"true\"], QPushButton[menuEntry=\"true\"]:focus {"
        " text-align: left; padding: 0px 12px; border-radius: 0px; }\n"
        "QListView[transparent=\"true\"] { background: transparent; }\n");
    // The Settings page: its labels by their "settings" style, and the output folder's path.
    css += QStringLiteral(
               "QLabel[settings=\"title\"] { font-family: \"%1\"; font-size: %2px; font-weight: 700; color: %3; }\n"
               "QLabel[settings=\"muted\"] { font-family: \"%1\"; font-size: %4px; color: %5; }\n"
               "QLabel[settings=\"rowTitle\"] { font-family: \"%1\"; font-size: %6px; font-weight: 600; color: %3; }\n"
               "QLabel[settings=\"text\"] { font-family: \"%1\"; font-size: %4px; color: %3; }\n")
               .arg(inter)
               .arg(text.titleMedium.size)
               .arg(cssColor(s.onSurface))
               .arg(text.bodySmall.size)
               .arg(cssColor(mutedText()))
               .arg(text.bodyMedium.size);
    // The ids make these rules outweigh the general label and button rules wherever they stand in
    // the sheet, and keep them to widgets inside settingsPage.
    css += QStringLiteral(
               "#settingsPage QLabel#folderPath { font-family: \"%1\"; font-size: 12px; color: %2; background: %3;"
               " border: 1px solid %4; border-radius: 6px; padding: 8px 10px; }\n"
               "#settingsPage QPushButton[size=\"small\"] { font-size: 12px; }\n")
               .arg(monospaceFontFamily(), cssColor(s.onSurface), cssColor(s.surfaceContainerLow),
                    cssColor(s.outlineVariant));
    return css;
}

// Gives theme() usable colours before the first apply. Nothing is installed yet: both sheets stay
// empty, which is how apply recognises its first call.
ThemeHub::ThemeHub() { theme_ = buildAppTheme(false, QStringLiteral("flame")); }

// The hub is created on first use and not deleted, so it can still be reached while other static
// objects and the application are torn down.
ThemeHub& ThemeHub::instance() {
    static ThemeHub* hub = new ThemeHub();
    return *hub;
}

// The first call styles the application and starts the event filter; later calls restyle window by
// window. A window here is a widget without a parent widget: a dialog with a parent inherits the
// sheet through that parent.
void ThemeHub::apply(const AppTheme& theme) {
    // Stored before any restyling, so code that runs during it already reads the new theme.
    theme_ = theme;
    // Without a QApplication there is nothing to style, but the theme is still stored and changed
    // is still emitted.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QFont base = appFont(textFontFamily(), 13, 400);
        app->setFont(base);
        app->setPalette(theme.qpalette());
        // Kept to tell windows that still carry the hub's last sheet from those whose owner has
        // set another.
        const QString previous = sheet_;
        sheet_ = theme.styleSheet();
        // Taken once, since the sheet is not empty after the first theme. That also keeps the
        // event filter from being installed twice.
        if (applicationSheet_.isEmpty()) {
            applicationSheet_ = sheet_;
            app->setStyleSheet(sheet_);
            app->installEventFilter(this);
        } else {
            // A window that has joined another since keeps no copy of its own (a stale one holds an
            // older sheet, which is ours too).
            std::erase_if(staleWindows_, [](const StaleWindow& stale) {
                // The pointer is null once the window has been destroyed; such entries are dropped
                // without touching anything.
                QWidget* w = stale.window;
                if (w && w->parentWidget() && w->styleSheet() == stale.sheet) w->setStyleSheet(QString());
                return !w || w->parentWidget();
            });
            // The same clean-up for styled windows, compared with the previous sheet because
            // sheet_ already holds the new one. Clearing the copy lets the widget inherit from its
            // new parent.
            std::erase_if(styledWindows_, [&previous](const QPointer<QWidget>& w) {
                if (w && w->parentWidget() && w->styleSheet() == previous) w->setStyleSheet(QString());
                return !w || w->parentWidget();
            });
            // Finds windows the hub has not met yet. Hidden ones that were never polished are left
            // out, as the event filter catches them at their first polish.
            for (QWidget* window : QApplication::topLevelWidgets())
                if (!window->parentWidget() && (window->isVisible() || window->testAttribute(Qt::WA_WState_Polished)))
                    styleWindow(window);
            // A copy: restyling polishes, and a window first polished then joins the list.
            const std::vector<QPointer<QWidget>> styled = styledWindows_;
            // Brings the windows known from earlier changes up to date. Those styleWindow has just
            // given the new sheet normally fail the comparison with the previous one and are not
            // restyled twice.
            for (const QPointer<QWidget>& window : styled) {
                if (!window || window->styleSheet() != previous) continue;
                // A hidden window only gets a note. If it stays hidden through a further change
                // its sheet no longer equals the previous one, so the loop skips it and the first
                // note stands.
                if (window->isVisible()) window->setStyleSheet(sheet_);
                else markStale(window);
            }
        }
    }
    // Comes last, so that listeners find the palette, the sheet and theme() in agreement.
    emit changed();
}

// Takes a window into the hub's care once. Later changes reach it through the list in apply, so a
// second call does nothing.
void ThemeHub::styleWindow(QWidget* window) {
    const bool known = std::any_of(styledWindows_.begin(), styledWindows_.end(),
                                   [window](const QPointer<QWidget>& w) { return w == window; });
    if (known) return;
    // A window with a sheet of its own keeps the application's (a page a test shows alone).
    if (!window->styleSheet().isEmpty() && window->styleSheet() != sheet_) return;
    // Recorded before the sheet is set, so that a nested call for the same window finds it known
    // and stops.
    styledWindows_.push_back(window);
    if (window->styleSheet() == sheet_) return;
    // A window not yet polished takes the sheet at once even while hidden, since its first polish
    // is still to come. A hidden one already polished would be restyled in full for nothing on
    // screen, so it waits.
    if (window->isVisible() || !window->testAttribute(Qt::WA_WState_Polished)) window->setStyleSheet(sheet_);
    else markStale(window);
}

// Keeps the sheet from the first note and does not update it. A window hidden with sheet A while
// the theme goes to B and then C still carries A, and A is what eventFilter must compare with when
// it shows.
void ThemeHub::markStale(QWidget* window) {
    const bool known = std::any_of(staleWindows_.begin(), staleWindows_.end(),
                                   [window](const StaleWindow& stale) { return stale.window == window; });
    if (!known) staleWindows_.push_back({window, window->styleSheet()});
}

// Installed on the application, so it sees the events of its objects before they do. The cheap
// test of the event type comes first, and handing on to QObject lets the event through.
bool ThemeHub::eventFilter(QObject* watched, QEvent* event) {
    // Windows that open after a change of theme: dialogs and menus without a parent, and any other
    // widget polished as it is first shown as a window of its own (not one still being put
    // together before it joins its parent).
    if (event->type() == QEvent::Polish && sheet_ != applicationSheet_ && watched->isWidgetType()) {
        // While the current sheet equals the application's, as after a switch from light to dark
        // and back, this branch is skipped: a new window already inherits the right rules.
        auto* w = static_cast<QWidget*>(watched);
        if (!w->parentWidget() && (qobject_cast<QDialog*>(w) || qobject_cast<QMenu*>(w) ||
                                   w->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            styleWindow(w);
    }
    if (event->type() == QEvent::Show && !staleWindows_.empty() && watched->isWidgetType()) {
        // A window hidden at the last change, as it shows: the Show event comes before it maps.
        auto* window = static_cast<QWidget*>(watched);
        const auto stale = std::find_if(staleWindows_.begin(), staleWindows_.end(),
                                        [window](const StaleWindow& w) { return w.window == window; });
        if (stale != staleWindows_.end()) {
            // Copied because erasing the entry invalidates the iterator. The entry goes before the
            // sheet is set, so nothing that setting it triggers can find the window still marked.
            const QString sheet = stale->sheet;
            staleWindows_.erase(stale);
            std::erase_if(staleWindows_, [](const StaleWindow& w) { return !w.window; });
            // Unless its owner set a sheet since; one that joined another window keeps none of ours.
            if (window->styleSheet() == sheet) window->setStyleSheet(window->parentWidget() ? QString() : sheet_);
        }
    }
    return QObject::eventFilter(watched, event);
}

// The first source that decides wins: the override, then the environment, then the style. An
// override of false therefore turns motion on even where the style asks for none.
bool reducedMotion() {
    if (reducedMotionOverride()) return *reducedMotionOverride();
    // Only the integer 1 counts; a text such as "true" reads as 0 and leaves the decision to the
    // style.
    if (qEnvironmentVariableIntValue("FENWA_REDUCE_MOTION") == 1) return true;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app->style()->styleHint(QStyle::SH_Widget_Animation_Duration) == 0;
    return false;
}

// Passing nullopt removes the override and brings back the normal lookup.
void setReducedMotionForTesting(std::optional<bool> value) { reducedMotionOverride() = value; }

// Starts from the value shown now, so a change of target midway does not jump: at 0.4 on the way
// to 1, a new target of 0 runs from 0.4 down to 0. When animating, current is not written here;
// the caller's handler for the animation's value has to do that.
void animateValue(QVariantAnimation& animation, double& current, double target, QWidget* repaint) {
    animation.stop();
    // The animation does not run in this case and reports no value, so the repaint is asked for
    // here. The widget may be null.
    if (reducedMotion()) {
        current = target;
        if (repaint) repaint->update();
        return;
    }
    animation.setStartValue(current);
    animation.setEndValue(target);
    animation.start();
}

}  // namespace fenwa
