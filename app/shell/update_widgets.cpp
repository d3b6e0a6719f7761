/*
 * Shows the state held by updateNotifierProvider in five widgets that share one pattern: the
 * constructor builds the children, subscribes to the provider and to ThemeHub::changed, then calls
 * refresh(), which reads the state again and redraws. No widget keeps its own copy of the state,
 * so a change has to go through the notifier to be seen. The check button feeds that loop by
 * calling checkManually(). Once the status is available, the status line and the chip offer a
 * button that opens UpdateDialog, and the dialog hands the chosen link to the URL launcher.
 */
#include "shell/update_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/platform/platform_clients.h"
#include "shell/external_link.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

namespace fenwa {

namespace {

// Shared by the status line, the chip, the indicator and the dialog, so an available update has
// the same sign in each of them.
constexpr IconGlyph kArrowUpCircle = icons::solid(0xF0AA);
constexpr IconGlyph kRotate = icons::solid(0xF021);
const QColor kGreen600(0x43, 0xA0, 0x47);

// The "?" keeps the sentence whole when the state is available but carries no version.
QString versionText(const UpdateState& s) { return s.version.value_or(QStringLiteral("?")); }

}  // namespace

// --- status line -------------------------------------------------------------------------------

UpdateStatusLine::UpdateStatusLine(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), icon_(new QLabel), label_(new QLabel), open_(new QPushButton) {
    // The children are created without a parent; adding them to a layout installed on this widget
    // makes it their parent and so their owner.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(icon_);
    row->addWidget(label_, 1);
    row->addWidget(open_);
    row->addStretch();
    open_->setProperty("kind", QStringLiteral("text"));
    open_->setProperty("size", QStringLiteral("small"));
    open_->setCursor(Qt::PointingHandCursor);
    open_->setAccessibleDescription(QStringLiteral("Shows where to download it"));
    // The top-level window becomes the dialog's parent, so an open dialog does not die with this
    // line if its page is destroyed.
    connect(open_, &QPushButton::clicked, this, [this] { UpdateDialog::open(container_, window()); });
    watch(this, container, updateNotifierProvider, [this](const UpdateState&) { refresh(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &UpdateStatusLine::refresh);
    refresh();
}

// Depends on its arguments alone, so it can be called without a widget. Version 1.4.0 with status
// available gives "v1.4.0 is available".
QString UpdateStatusLine::textFor(const UpdateState& s, bool feedConfigured) {
    switch (s.status) {
        case UpdateStatus::idle: return QString();
        case UpdateStatus::checking: return QStringLiteral("Checking for updates…");
        case UpdateStatus::available: return QStringLiteral("v") + versionText(s) + QStringLiteral(" is available");
        case UpdateStatus::upToDate: return QStringLiteral("You're on the latest version");
        case UpdateStatus::error:
            if (!feedConfigured) return QStringLiteral("No update feed is configured for this installation");
            return QStringLiteral("Couldn't check for updates");
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets the
    // compiler warn when a new status is not handled.
    return QString();
}

// isVisibleTo(this) asks whether the button itself is hidden, not whether it is on screen, so the
// answer is right even while the page or the whole line is not shown. refresh() keeps exactly one
// of button and label unhidden.
QString UpdateStatusLine::text() const { return open_->isVisibleTo(this) ? open_->text() : label_->text(); }

void UpdateStatusLine::refresh() {
    const UpdateState& s = container_.read(updateNotifierProvider);
    const AppTheme& t = currentTheme();
    // Idle hides the whole line; the rest still runs and leaves an empty label, so no old text
    // remains behind.
    setVisible(s.status != UpdateStatus::idle);
    QColor color = t.mutedText();
    IconGlyph glyph = kRotate;
    switch (s.status) {
        case UpdateStatus::idle:
        // Both keep the defaults set above the switch: muted colour and the rotate glyph.
        case UpdateStatus::checking: break;
        case UpdateStatus::available:
            color = t.scheme.primary;
            glyph = kArrowUpCircle;
            break;
        case UpdateStatus::upToDate:
            color = kGreen600;
            glyph = icons::solid(0xF058);
            break;
        case UpdateStatus::error:
            color = t.scheme.error;
            glyph = icons::solid(0xF071);
            break;
    }
    const bool feedConfigured = !container_.read(updateFeedProvider).feedUrl.isEmpty();
    // Has to come after the switch, because it replaces the error colour and glyph chosen there.
    // textFor() makes the same distinction for the words.
    if (s.status == UpdateStatus::error && !feedConfigured) {
        color = t.mutedText();
        glyph = icons::solid(0xF05A);  // circle-info: not a failure
    }
    icon_->setPixmap(iconPixmap(glyph, 12, color, devicePixelRatioF()));
    const QString text = textFor(s, feedConfigured);
    const bool available = s.status == UpdateStatus::available;
    // Label and button take turns in the same row: plain text for the other statuses, something to
    // click once there is a download to offer.
    label_->setVisible(!available);
    open_->setVisible(available);
    if (available) {
        open_->setText(text);
        open_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(cssColor(color)));
    } else {
        label_->setText(text);
        styleText(label_, t.text.bodySmall, color);
    }
}

// --- check button ------------------------------------------------------------------------------

CheckForUpdatesButton::CheckForUpdatesButton(ProviderContainer& container, QWidget* parent)
    : QPushButton(parent), container_(container) {
    setProperty("kind", QStringLiteral("text"));
    setProperty("size", QStringLiteral("small"));
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(14, 14));
    // The returned task is dropped on purpose: a QCoro task starts at the call and runs on without
    // its handle. The outcome comes back through the watched state, not through this lambda.
    connect(this, &QPushButton::clicked, this, [this] { container_.notifier(updateNotifierProvider).checkManually(); });
    watch(this, container, updateNotifierProvider, [this](const UpdateState&) { refresh(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &CheckForUpdatesButton::refresh);
    refresh();
}

void CheckForUpdatesButton::refresh() {
    const bool checking = container_.read(updateNotifierProvider).status == UpdateStatus::checking;
    setText(checking ? QStringLiteral("Checking…") : QStringLiteral("Check for updates"));
    // Disabled for as long as the status is checking, so a second click cannot start another check
    // from here.
    setEnabled(!checking);
    const AppTheme& t = currentTheme();
    // The icon is painted in a fixed colour, so the faded look of the disabled state has to be
    // mixed in by hand.
    setIcon(makeIcon(kRotate, 14, checking ? withAlpha(t.scheme.onSurface, 0.38) : t.scheme.primary));
}

// --- chip ----------------------------------------------------------------------------------------

UpdateChip::UpdateChip(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), box_(new QWidget(this)), icon_(new QLabel), label_(new QLabel),
      download_(new QPushButton(QStringLiteral("Download"))), grow_(new QVariantAnimation(this)) {
    // The name is what the selector QWidget#updateChip in refresh() matches; it keeps the border
    // and background off the children.
    box_->setObjectName(QStringLiteral("updateChip"));
    box_->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(box_);
    row->setContentsMargins(8, 4, 4, 4);
    row->setSpacing(4);
    row->addWidget(icon_);
    row->addWidget(label_, 1);
    row->addWidget(download_);
    download_->setProperty("kind", QStringLiteral("text"));
    download_->setProperty("compact", true);
    download_->setCursor(Qt::PointingHandCursor);
    label_->setMinimumWidth(0);
    // Ignored takes the text's width out of the layout's sums, so a long version is cut off
    // instead of widening the drawer. The tooltip set in refresh() still gives the full text.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(box_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    grow_->setDuration(200);
    grow_->setEasingCurve(QEasingCurve::Linear);
    // Each step turns the fraction into a height, cut down to whole pixels: with a hint of 33 and
    // shown_ at 0.5 the chip is 16 high. At 0 it is hidden as well, so the parent layout gives it
    // no room or spacing.
    connect(grow_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shown_ = v.toDouble();
        setFixedHeight(int(box_->sizeHint().height() * shown_));
        setVisible(shown_ > 0);
    });
    connect(download_, &QPushButton::clicked, this, [this] { UpdateDialog::open(container_, window()); });
    watch(this, container, updateNotifierProvider, [this](const UpdateState&) { refresh(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &UpdateChip::refresh);
    // The starting state is applied directly and before refresh(). There the target then equals
    // shown_, so a chip created while an update is available appears at full height without
    // growing.
    const bool available = container.read(updateNotifierProvider).status == UpdateStatus::available;
    shown_ = available ? 1 : 0;
    setFixedHeight(available ? box_->sizeHint().height() : 0);
    setVisible(available);
    refresh();
}

// Scaled by the same fraction as the fixed height, so a layout that asks for the hint sees the
// current size and not the full one.
QSize UpdateChip::sizeHint() const { return {box_->sizeHint().width(), int(box_->sizeHint().height() * shown_)}; }

void UpdateChip::refresh() {
    const UpdateState& s = container_.read(updateNotifierProvider);
    const AppTheme& t = currentTheme();
    const QColor hl = t.colors.highlight;
    box_->setStyleSheet(QStringLiteral("QWidget#updateChip { background: %1; border: 1px solid %2; border-radius: 6px; }")
                            .arg(cssColor(withAlpha(hl, 0.10)), cssColor(withAlpha(hl, 0.25))));
    icon_->setPixmap(iconPixmap(kArrowUpCircle, 15, hl, devicePixelRatioF()));
    const QString text = s.version ? QStringLiteral("v") + *s.version + QStringLiteral(" available") : QStringLiteral("Update available");
    label_->setToolTip(text);
    label_->setAccessibleName(text);
    styleText(label_, textFontFamily(), 10, 600, t.scheme.onSurface);
    label_->setText(text);
    // The content above is updated for each status, while only the height depends on availability.
    const double target = s.status == UpdateStatus::available ? 1 : 0;
    // Being at the target is not enough while the animation runs. If the status flips back before
    // the first step, shown_ is still 0 and the target is 0 again; returning here would let the
    // old run grow the chip to 1.
    if (target == shown_ && grow_->state() != QAbstractAnimation::Running) return;
    grow_->stop();
    // With reduced motion the end state is set at once, doing by hand what the valueChanged
    // handler would do on its last step.
    if (reducedMotion()) {
        shown_ = target;
        setFixedHeight(int(box_->sizeHint().height() * shown_));
        setVisible(shown_ > 0);
        return;
    }
    if (target > 0) setVisible(true);
    // Starting from the present fraction avoids a jump when the direction changes midway: a chip
    // at 0.4 that must close shrinks from 0.4 to 0, again over the full 200 ms.
    grow_->setStartValue(shown_);
    grow_->setEndValue(target);
    grow_->start();
}

// --- indicator -----------------------------------------------------------------------------------

UpdateIndicator::UpdateIndicator(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), icon_(new QLabel) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(icon_, 0, Qt::AlignCenter);
    // The label holds only a pixmap, so a screen reader needs this name to have anything to say.
    icon_->setAccessibleName(QStringLiteral("Update available"));
    watch(this, container, updateNotifierProvider, [this](const UpdateState&) { refresh(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &UpdateIndicator::refresh);
    refresh();
}

void UpdateIndicator::refresh() {
    const bool available = container_.read(updateNotifierProvider).status == UpdateStatus::available;
    setVisible(available);
    // Redrawn even while hidden, so the arrow already has the current theme's highlight colour
    // when it appears.
    icon_->setPixmap(iconPixmap(kArrowUpCircle, 16, currentTheme().colors.highlight, devicePixelRatioF()));
}

// --- dialog --------------------------------------------------------------------------------------

UpdateDialog::UpdateDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), container_(container), icon_(new QLabel), title_(new QLabel), body_(new QLabel),
      notes_(new QPushButton(QStringLiteral("Release notes"))), later_(new QPushButton(QStringLiteral("Later"))),
      download_(new QPushButton(QStringLiteral("Download"))) {
    setModal(true);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(icon_);
    titleRow->addWidget(title_, 1);
    column->addLayout(titleRow);
    body_->setWordWrap(true);
    column->addWidget(body_);
    notes_->setProperty("kind", QStringLiteral("text"));
    notes_->setCursor(Qt::PointingHandCursor);
    column->addWidget(notes_, 0, Qt::AlignLeft);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    later_->setProperty("kind", QStringLiteral("text"));
    download_->setProperty("kind", QStringLiteral("filled"));
    // Enter triggers Download as long as the button is enabled.
    download_->setDefault(true);
    actions->addWidget(later_);
    actions->addWidget(download_);
    column->addLayout(actions);
    connect(later_, &QPushButton::clicked, this, &QDialog::reject);
    connect(notes_, &QPushButton::clicked, this, [this] {
        // The link is read at the click, so it is the one in the state now. The dialog stays open,
        // and without a link nothing happens.
        if (const auto& url = container_.read(updateNotifierProvider).releaseNotesUrl) openHttpsLink(urlLauncher(container_), *url);
    });
    connect(download_, &QPushButton::clicked, this, [this] {
        // The link is copied and the launcher fetched before accept(), which closes the dialog
        // and, with WA_DeleteOnClose, leads to its deletion. After that call only these locals are
        // used; keep it that way when adding steps.
        const std::optional<QString> url = container_.read(updateNotifierProvider).downloadUrl;
        UrlLauncher& launcher = urlLauncher(container_);
        accept();
        if (url) openHttpsLink(launcher, *url);
    });
    watch(this, container, updateNotifierProvider, [this](const UpdateState&) { refresh(); });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &UpdateDialog::refresh);
    refresh();
}

void UpdateDialog::open(ProviderContainer& container, QWidget* parent) {
    auto* dialog = new UpdateDialog(container, parent);
    // Nobody keeps the pointer, so the dialog has to delete itself when it closes. show() returns
    // at once, unlike exec(), and starts no nested event loop inside the click handler.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// Uses the version and the links but not the status, so a check that starts while the dialog is
// open does not close it.
void UpdateDialog::refresh() {
    const UpdateState& s = container_.read(updateNotifierProvider);
    const AppTheme& t = currentTheme();
    const QString title = QStringLiteral("Fenwa ") + s.version.value_or(QStringLiteral("a new version")) + QStringLiteral(" is available");
    setWindowTitle(title);
    title_->setText(title);
    styleText(title_, t.text.titleMedium, t.scheme.onSurface);
    icon_->setPixmap(iconPixmap(kArrowUpCircle, 18, t.scheme.primary, devicePixelRatioF()));
    styleText(body_, t.text.bodyMedium, t.scheme.onSurface);
    notes_->setIcon(makeIcon(icons::regular(0xF15C), 14, t.scheme.primary));
    // Hidden unless the link exists and is an absolute https URL; the presence test must come
    // first, because the second one dereferences the optional.
    notes_->setVisible(s.releaseNotesUrl && isAbsoluteHttpsUrl(*s.releaseNotesUrl));
    download_->setIcon(makeIcon(icons::solid(0xF019), 14, t.scheme.onPrimary));
    const QStringList& hosts = container_.read(updateFeedProvider).allowedHosts;
    // Tested against the current host list on each refresh. The result decides both whether
    // Download can be pressed and which of the three explanations is shown.
    const bool downloadable = isAllowedDownloadUrl(s.downloadUrl, hosts);
    download_->setEnabled(downloadable);
    // A Download that cannot be pressed says why.
    if (downloadable)
        body_->setText(QStringLiteral("Your browser will open the download page for the latest .deb or .AppImage. "
                                      "Install it manually to update Fenwa."));
    else if (hosts.isEmpty())
        body_->setText(QStringLiteral("No download host is configured for this installation, so Fenwa cannot open the "
                                      "download. Get the new version from its publisher."));
    else
        body_->setText(QStringLiteral("The update feed gives no download from an allowed host. Get the new version from "
                                      "its publisher."));
}

}  // namespace fenwa
