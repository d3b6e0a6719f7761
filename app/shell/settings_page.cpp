/*
 * Builds the settings page and keeps it in step with the values held in the ProviderContainer.
 * Control runs in a loop: a tap or toggle writes to a notifier, the provider publishes the new
 * value, and a watch set up in the constructor brings the widgets into line with it. Choosing a
 * folder and switching launch at startup take time, so they run as coroutines that nobody awaits
 * and that deal with their own failures. The builder methods fill the member pointers the refresh
 * methods use, so the page must be built before the first refresh.
 */
#include "shell/settings_page.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/package_info.h"
#include "core/platform/platform_clients.h"
#include "core/platform/url_launcher.h"
#include "core/platform/web_view_environment.h"
#include "model/deployment_settings.h"
#include "model/remote_config.h"
#include "model/settings_notifiers.h"
#include "shell/external_link.h"
#include "shell/feedback_screen.h"
#include "shell/update_widgets.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/box_layout.h"
#include "widgets/floating_message.h"
#include "widgets/file_manager.h"
#include "widgets/scroll_page.h"
#include "widgets/segmented_buttons.h"
#include "widgets/switch_control.h"
#include "widgets/tap_control.h"

namespace fenwa {

namespace {

// Qt's folder dialog, awaited without a nested event loop.
class DialogFolderPicker : public FolderPicker {
public:
    explicit DialogFolderPicker(QWidget* parent) : parent_(parent) {}
    QCoro::Task<std::optional<QString>> pickFolder(QString title) override {
        return pickFolderWithDialog(parent_.data(), std::move(title));
    }

private:
    // Guarded because the picker lives in a coroutine frame that can outlast the page; once the
    // page is gone, data() gives null instead of a dangling pointer.
    QPointer<QWidget> parent_;
};

// The picker is a local of the coroutine, so it stays alive in the frame until the folder has been
// chosen. The page may be destroyed while the dialog is open, hence the guarded pointer taken
// before the first suspension and tested again before the message. failure stays empty when
// nothing was thrown.
QCoro::Task<void> chooseFolder(ProviderContainer& container, QWidget* parent) {
    const QPointer<QWidget> page(parent);
    DialogFolderPicker picker(parent);
    auto& folder = container.notifier(outputFolderProvider);
    std::optional<QString> failure;
    try {
        auto choosing = chooseOutputFolder(folder, picker);
        co_await choosing;
    } catch (...) {
        failure = stripExceptionPrefix(errorText(std::current_exception()));
    }
    // The chosen folder stays published for this run; the user learns it is not kept.
    if (failure && page)
        showFloatingMessage(page, QStringLiteral("The output folder could not be saved (") + *failure +
                                      QStringLiteral("). It is used until Fenwa quits."));
}

// The caller drops the task, so an exception has to end in here. enabled is taken by value because
// the coroutine can resume after its caller has returned; container is only a reference and must
// outlive the run.
QCoro::Task<void> switchLaunchAtStartup(ProviderContainer& container, bool enabled) {
    try {
        auto switching = container.notifier(launchAtStartupProvider).setEnabled(enabled);
        co_await switching;
    } catch (...) {
        // The notifier has put the old value back; nothing is shown.
    }
}

// A palette tile: three dots in the palette's own colours; selected, a 2 px border in its
// highlight colour.
class PaletteTile : public TapControl {
public:
    PaletteTile(AppPalette palette) : palette_(palette) {
        setRole(QAccessible::RadioButton);
        setAccessibleName(SettingsPage::paletteLabel(palette));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        anim_.setDuration(150);
        // Each animation step stores the blend factor before it asks for a repaint, since
        // paintTile takes its colours and border width from selection_: 0 is unselected, 1
        // selected.
        connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            selection_ = v.toDouble();
            update();
        });
        painter = [this](QPainter& p, const QRectF& r) { paintTile(p, r); };
    }
    // The early return lets refreshTheme call this on every tile: only the tile that loses the
    // selection and the one that gains it start an animation. The current selection_ is handed
    // over with the target, as an earlier fade may not have finished.
    void select(bool on) {
        if (on == isSelected()) return;
        setSelected(on);
        animateValue(anim_, selection_, on ? 1.0 : 0.0, this);
    }

private:
    void paintTile(QPainter& p, const QRectF& r) {
        const AppTheme& t = currentTheme();
        // The tile shows the palette it stands for, not the active one, but in the light or dark
        // variant of the current theme.
        const AppColors c = AppColors::forPalette(enumName(palette_), t.dark);
        const double k = selection_;
        const QRectF box = r.adjusted(1, 1, -1, -1);
        const QColor border = lerpColor(withAlpha(t.scheme.outline, 0.4), c.highlight, k);
        const QColor fill = lerpColor(t.scheme.surfaceContainerLow, withAlpha(c.highlight, 0.08), k);
        p.setPen(QPen(border, 1 + k));
        p.setBrush(fill);
        // The border thickens inwards only. At k = 0 a 1 px pen is centred on the box edge and
        // reaches 0.5 px outside it; at k = 1 the pen is 2 px wide but the box is 0.5 px smaller
        // on each side, so the outer edge stays where it was.
        p.drawRoundedRect(box.adjusted(0.5 * k, 0.5 * k, -0.5 * k, -0.5 * k), 12, 12);
        const QColor dots[] = {c.highlight, c.secondary, c.tertiary};
        // Three dots of 12 and two gaps of 4 make 44, and half of that is taken off the centre to
        // find the left edge. The step of 16 below is one dot plus one gap, so the two must change
        // together.
        const double total = 3 * 12 + 2 * 4;
        double x = box.center().x() - total / 2;
        p.setPen(Qt::NoPen);
        for (const QColor& d : dots) {
            p.setBrush(d);
            p.drawEllipse(QRectF(x, box.center().y() - 6, 12, 12));
            x += 16;
        }
        paintFocusRing(p, box.adjusted(2, 2, -2, -2), 10);
    }
    AppPalette palette_;
    QVariantAnimation anim_;
    double selection_ = 0;
};

QLabel* label(const QString& text) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

// A label in one of the page sheet's styles ("title", "muted", "rowTitle", "text").
QLabel* styled(QLabel* l, const char* style) {
    l->setProperty("settings", style);
    return l;
}

QPushButton* smallTextButton(const QString& text) {
    auto* b = new QPushButton(text);
    b->setProperty("kind", QStringLiteral("text"));
    b->setProperty("size", QStringLiteral("small"));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A title over a muted line, beside the switch they describe.
LayoutItem switchRow(const QString& title, const QString& subtitle, SwitchControl*& control) {
    // The switch is handed back through the reference, so the caller's member is set as soon as
    // the row is made. Title and subtitle also become its accessible name and description, because
    // the visible labels are separate widgets.
    control = new SwitchControl(title);
    control->setAccessibleDescription(subtitle);
    return row({grow(column({styled(label(title), "rowTitle"), styled(label(subtitle), "muted")}).spacing(2)),
                align(control, Qt::AlignVCenter)})
        .spacing(12);
}

}  // namespace

const Provider<FullPageOpener> fullPageOpenerProvider("fullPageOpener", [](Ref&) {
    return FullPageOpener([](QWidget* over, QWidget* page) {
        QWidget* host = over->window();
        // Changing the parent hides a widget, so show() has to come after it. raise() then lifts
        // the page above the window's other children, and the focus moves to it so that keys no
        // longer reach the page underneath.
        page->setParent(host);
        page->setGeometry(host->rect());
        page->show();
        page->raise();
        page->setFocus();
    });
});

SettingsLinks SettingsLinks::fromDeployment() {
    // A setting that is absent becomes an empty string, the value the page tests for to leave an
    // action out.
    return {deploymentSetting(QStringLiteral("changelog_url")).value_or(QString()),
            deploymentSetting(QStringLiteral("support_email")).value_or(QString())};
}

QString feedbackMailLink(const QString& supportEmail) {
    // Percent-encoding keeps characters such as ? and & in the address from being read as the
    // start of the query; a plus sign becomes %2B. The @ is exempted so that the address keeps its
    // usual form. The encoded bytes are plain ASCII, so fromLatin1 loses nothing.
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(supportEmail, "@")) +
           QStringLiteral("?subject=Bug%20Report");
}

void openFeedback(ProviderContainer& container, QWidget* page) {
    QString url = container.read(remoteConfigProvider)->feedbackUrl();
    if (!isAbsoluteHttpsUrl(url)) url.clear();  // a page from the network is used only over https
    // Everything that cannot be shown inside the app is settled in this block, in order of
    // preference: browser, mail, message. Past it, url is a non-empty https address and a web view
    // environment exists.
    if (url.isEmpty() || !hasWebViewEnvironment()) {
        const QString supportEmail = container.read(settingsLinksProvider).supportEmail;
        if (!url.isEmpty()) openHttpsLink(urlLauncher(container), url);
        else if (!supportEmail.isEmpty()) urlLauncher(container).launchUrl(QUrl(feedbackMailLink(supportEmail)));
        else if (page)  // a mail to nobody would open an empty draft
            showFloatingMessage(page, QStringLiteral("No feedback page or support address is configured for this installation."));
        return;
    }
    // The in-app screen needs a window to cover, so nothing opens for a page that is missing or
    // hidden. The browser and mail routes above work without one.
    if (!page || !page->isVisible()) return;
    // The screen is created without a parent; the opener gives it one. Going through the provider
    // lets the container replace how it is shown.
    container.read(fullPageOpenerProvider)(page, new FeedbackScreen(webViewService(container), url));
}

// A QCoro task starts at once and runs on after its Task object is dropped, so this returns while
// the switch may still be under way. The outcome arrives through the watch on
// launchAtStartupProvider.
void setLaunchAtStartup(ProviderContainer& container, bool enabled) { switchLaunchAtStartup(container, enabled); }

QString SettingsPage::paletteLabel(AppPalette palette) {
    // There is no default case, so a compiler that checks enum switches can point out a palette
    // without a name. The empty string after the switch covers values outside the enum.
    switch (palette) {
        case AppPalette::indigo: return QStringLiteral("Indigo");
        case AppPalette::ocean: return QStringLiteral("Ocean");
        case AppPalette::forest: return QStringLiteral("Forest");
        case AppPalette::flame: return QStringLiteral("Flame");
        case AppPalette::violet: return QStringLiteral("Violet");
        case AppPalette::silverFox: return QStringLiteral("Silver Fox");
        case AppPalette::darkWaters: return QStringLiteral("Dark Waters");
        case AppPalette::emeraldSpring: return QStringLiteral("Emerald Spring");
    }
    return QString();
}

SettingsPage::SettingsPage(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("settingsPage"));
    // The labels and the path take their look from the application's sheet (its "settings" rules):
    // a sheet of the page's own would polish the whole page again at each change of theme.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &SettingsPage::restyleIcons);
    auto* scroll = new ScrollPage(560, QMargins(24, 56, 24, 24));
    column({scroll}).margins(0).on(this);

    title_ = styled(new QLabel(QStringLiteral("Settings")), "title");
    version_ = styled(new QLabel, "text");
    privacy_ = styled(label(QStringLiteral("Data stays 100% on your machine.")), "muted");
    changelog_ = smallTextButton(QStringLiteral("Changelog"));
    report_ = smallTextButton(QStringLiteral("Report"));
    auto section = [](const char* text) { return styled(label(QString::fromUtf8(text)), "muted"); };
    // A braced list is evaluated from left to right, so the helpers called in it create their
    // widgets in the order shown, and folderRow_, themeMode_, tiles_, launch_ and autoCheck_ are
    // all set once this statement ends. The connections and refreshes below rely on that.
    append(scroll->column(),
           {title_, gap(32),
            section("Output folder"), gap(4), folderBox(), gap(32),
            section("Appearance"), gap(4), themeModes(), gap(32),
            section("Colour palette"), gap(4), paletteGrid(), gap(32),
            switchRow(QStringLiteral("Launch at startup"), QStringLiteral("Open Fenwa automatically when you log in"), launch_),
            gap(16),
            switchRow(QStringLiteral("Check for updates automatically"),
                      QStringLiteral("Notify you in the background when a new version is released"), autoCheck_),
            gap(48),
            // About block.
            version_, gap(4), privacy_, gap(12), new UpdateStatusLine(container), gap(4),
            row({new CheckForUpdatesButton(container), changelog_, stretch()}).spacing(8), gap(8),
            align(report_, Qt::AlignLeft), gap(48), stretch()});

    // Toggled, not clicked: assistive technology toggles a switch without a click. The state's own
    // changes are set with the signals blocked.
    connect(launch_, &QCheckBox::toggled, this, [this](bool on) { setLaunchAtStartup(container_, on); });
    connect(autoCheck_, &QCheckBox::toggled, this, [this](bool on) { container_.notifier(autoCheckUpdatesProvider).set(on); });
    const SettingsLinks links = container.read(settingsLinksProvider);
    // Only an absolute https link brings up the button; an empty or other address hides it. This
    // comes after the button has joined the layout, because a widget without a parent that is made
    // visible opens as a window of its own.
    changelog_->setVisible(isAbsoluteHttpsUrl(links.changelogUrl));
    connect(changelog_, &QPushButton::clicked, this, [this] { openHttpsLink(urlLauncher(container_), container_.read(settingsLinksProvider).changelogUrl); });
    connect(report_, &QPushButton::clicked, this, [this] { openFeedback(container_, this); });

    watch(this, container, outputFolderProvider, [this](const AsyncValue<QString>&) { refreshFolder(); });
    watch(this, container, themeModeProvider, [this](const ThemeMode&) { refreshTheme(); });
    watch(this, container, paletteProvider, [this](const AppPalette&) { refreshTheme(); });
    auto show = [](QCheckBox* box, bool on) {
        // Without the blocker, setChecked would emit toggled and the handler above would write the
        // value back. For launch at startup, a value put back after a failure would start another
        // attempt to switch.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    };
    watch(this, container, launchAtStartupProvider, [this, show](const bool& on) { show(launch_, on); });
    watch(this, container, autoCheckUpdatesProvider, [this, show](const bool& on) { show(autoCheck_, on); });
    show(launch_, container.read(launchAtStartupProvider));
    show(autoCheck_, container.read(autoCheckUpdatesProvider));
    // The watches deal with later changes; these calls fill in the values that hold now. They
    // dereference the widgets made above, so they cannot move ahead of the layout.
    refreshFolder();
    refreshTheme();
    refreshVersion();
    restyleIcons();
}

// The chosen folder's path beside "Change", or a bar while it loads.
QWidget* SettingsPage::folderBox() {
    folderPath_ = new QLabel;
    folderPath_->setObjectName(QStringLiteral("folderPath"));
    folderPath_->setMinimumWidth(0);
    // Ignored drops the label's width hint, so a long path is cut off instead of pushing the page
    // wider and moving the Change button. The tooltip set in refreshFolder still gives the whole
    // path.
    folderPath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folderPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    change_ = new QPushButton(QStringLiteral("Change"));
    change_->setProperty("kind", QStringLiteral("text"));
    change_->setCursor(Qt::PointingHandCursor);
    // The task is dropped here, so the click returns at once and the coroutine carries on from the
    // event loop.
    connect(change_, &QPushButton::clicked, this, [this] { chooseFolder(container_, this); });
    folderRow_ = row({grow(folderPath_), change_}).margins(0).spacing(8).widget();
    folderLoading_ = new QProgressBar;
    // An equal minimum and maximum turn the bar into a busy indicator, as there is no progress to
    // measure.
    folderLoading_->setRange(0, 0);
    folderLoading_->setTextVisible(false);
    QWidget* box = column({folderRow_, folderLoading_}).margins(0).widget();
    // The path row and the bar take turns in this box; the minimum height keeps the content below
    // from jumping when the lower one is shown.
    box->setMinimumHeight(36);
    return box;
}

QWidget* SettingsPage::themeModes() {
    themeMode_ = new SegmentedButtons({{QStringLiteral("Light"), icons::solid(0xF185)},
                                       {QStringLiteral("System"), icons::solid(0xF042)},
                                       {QStringLiteral("Dark"), icons::solid(0xF186)}});
    themeMode_->onSelect = [this](int i) {
        // The position in this array is the segment's index, so it must follow the order of the
        // labels above and the mapping back in refreshTheme: 0 light, 1 system, 2 dark.
        const ThemeMode modes[] = {ThemeMode::light, ThemeMode::system, ThemeMode::dark};
        container_.notifier(themeModeProvider).set(modes[i]);
    };
    return themeMode_;
}

// Two rows of four palette tiles.
QWidget* SettingsPage::paletteGrid() {
    const auto& palettes = allValues<AppPalette>();
    auto tileRow = [&](int r) {
        const Box line = row({}).spacing(8);
        for (int i = 0; i < 4; ++i) {
            // Row 1, tile 2 is palette 1 * 4 + 2 = 6. The grid takes exactly eight entries, so the
            // enum needs at least that many, and a ninth would get no tile until a row is added.
            const AppPalette palette = palettes[size_t(r * 4 + i)];
            auto* tile = new PaletteTile(palette);
            // The tap changes only the provider; the tile is marked as selected when the watch
            // runs refreshTheme. palette is captured by value because the loop variable is gone by
            // then.
            tile->onTap = [this, palette] { container_.notifier(paletteProvider).set(palette); };
            tiles_.push_back(tile);
            append(line.layout(), {grow(tile)});
        }
        return line;
    };
    // The list evaluates row 0 before row 1, so tiles_ ends up in the order of allValues.
    // refreshTheme matches the two by index and depends on it.
    return column({tileRow(0), tileRow(1)}).margins(0).spacing(8).widget();
}

void SettingsPage::refreshFolder() {
    // Loading and having a value are asked separately, and the text is touched only when there is
    // a value to read.
    const AsyncValue<QString>& folder = container_.read(outputFolderProvider);
    folderLoading_->setVisible(folder.isLoading());
    folderRow_->setVisible(folder.hasValue());
    if (folder.hasValue()) {
        folderPath_->setText(folder.value());
        folderPath_->setToolTip(folder.value());
        folderPath_->setAccessibleName(folder.value());
    }
}

void SettingsPage::refreshTheme() {
    const ThemeMode mode = container_.read(themeModeProvider);
    // The inverse of the array in themeModes; whatever is neither light nor system selects Dark.
    themeMode_->setSelected(mode == ThemeMode::light ? 0 : mode == ThemeMode::system ? 1 : 2);
    const AppPalette palette = container_.read(paletteProvider);
    const auto& palettes = allValues<AppPalette>();
    // The cast holds because paletteGrid puts nothing but PaletteTile objects into tiles_.
    for (size_t i = 0; i < tiles_.size(); ++i) static_cast<PaletteTile*>(tiles_[i])->select(palettes[i] == palette);
}

void SettingsPage::refreshVersion() {
    const PackageInfo& info = cachedPackageInfo();
    // Runs once, from the constructor, so the line reflects what the cache holds at that moment
    // and stays hidden if the version is empty. Version 1.2.0 with build 45 reads "Fenwa v1.2.0
    // (build 45)".
    version_->setVisible(!info.version.isEmpty());
    version_->setText(QStringLiteral("Fenwa v") + info.version + QStringLiteral(" (build ") + info.buildNumber + QStringLiteral(")"));
}

void SettingsPage::restyleIcons() {
    const ColorScheme& s = currentTheme().scheme;
    // The colour is fixed in the icon when it is made, so each theme change needs a new one. Both
    // pointers start as null, which the tests allow for, since the theme signal is connected
    // before the buttons exist.
    if (changelog_) changelog_->setIcon(makeIcon(icons::regular(0xF15C), 14, s.primary));
    if (report_) report_->setIcon(makeIcon(icons::solid(0xF024), 14, s.primary));
    // The tiles read the theme while painting, so a repaint is enough for them.
    for (TapControl* tile : tiles_) tile->update();
}

}  // namespace fenwa
