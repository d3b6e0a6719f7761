/*
 * Draws the Cloud settings page from the cloud state and sends the user's actions back to the
 * cloud notifier. A watch passes the profiles of each state to rebuild, which sorts the providers
 * into readiness groups and makes a card for each provider and a row for each profile. The
 * handlers do not edit the rows for a changed profile list; the page follows when a new state
 * arrives. Connection tests are the exception: their progress is kept in tests_ by profile id,
 * apart from the row widgets in faces_, so a rebuild can replace the widgets while a test runs.
 */
#include "cloud/ui/cloud_settings_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "cloud/ui/cloud_profile_editor_dialog.h"
#include "cloud/ui/provider_icons.h"
#include "core/signal_wait.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/elided_label.h"
#include "widgets/floating_message.h"
#include "widgets/flow_layout.h"
#include "widgets/screen_parts.h"

namespace fenwa {

namespace {

// Keeps the alpha channel, which QColor::name() drops by default: an alpha of 38 gives a colour
// starting with #26. Translucent style sheet colours have to go through here.
QString argb(const QColor& c) { return c.name(QColor::HexArgb); }

// Asks a yes/no question with a filled confirming button; any other way of closing answers no.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString yes) {
    // The box is a child of `parent` and can be destroyed with it while the coroutine is
    // suspended, hence the QPointer.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, parent);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* confirmButton = box->addButton(yes, QMessageBox::AcceptRole);
    confirmButton->setProperty("kind", QStringLiteral("filled"));
    // The wait is set up before the box opens, so it is already in place whenever the box
    // finishes.
    SignalWait finished(box.data(), &QDialog::finished);
    box->open();
    co_await finished;
    // A box destroyed with its parent counts as a no, so nothing is deleted without a click on the
    // confirming button.
    if (!box) co_return false;
    const bool answered = box->clickedButton() == confirmButton;
    // The coroutine may be resumed from within the box's own finished signal, so the box is
    // deleted later from the event loop.
    box->deleteLater();
    co_return answered;
}

// Returns a button without a parent; the layout it is added to takes it over. The tooltip and the
// accessible name are separate because the short tip "Set as default" does not tell a screen
// reader which profile is meant.
QToolButton* iconButton(IconGlyph glyph, const QColor& color, const QString& tip, const QString& name) {
    auto* button = new QToolButton;
    button->setIcon(makeIcon(glyph, 14, color));
    button->setToolTip(tip);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// One verified profile makes the whole provider active: with two profiles of which one has
// verifiedAt, the result is active, and with neither verified it is needsTesting.
ProviderReadiness readinessOf(const std::vector<CloudProfile>& profiles) {
    if (profiles.empty()) return ProviderReadiness::notConfigured;
    for (const CloudProfile& p : profiles)
        if (p.verifiedAt) return ProviderReadiness::active;
    return ProviderReadiness::needsTesting;
}

// A group's position must equal the integer value of its readiness, because the loop below indexes
// the vector with it: active 0, needsTesting 1, notConfigured 2.
std::vector<ProviderGroup> groupProviders(const std::map<CloudProviderType, std::vector<CloudProfile>>& profiles) {
    std::vector<ProviderGroup> groups{{ProviderReadiness::active, QStringLiteral("ACTIVE"), {}},
                                      {ProviderReadiness::needsTesting, QStringLiteral("NEEDS TESTING"), {}},
                                      {ProviderReadiness::notConfigured, QStringLiteral("NOT CONFIGURED"), {}}};
    static const std::vector<CloudProfile> none;
    // Walks all provider types instead of the map, so a provider without a map entry still gets a
    // card, under notConfigured.
    for (CloudProviderType provider : allValues<CloudProviderType>()) {
        const auto it = profiles.find(provider);
        groups[int(readinessOf(it == profiles.end() ? none : it->second))].providers.push_back(provider);
    }
    // With nothing configured the single remaining group gets a neutral heading. This has to run
    // before the empty groups are erased, since erasing shifts the positions.
    if (groups[0].providers.empty() && groups[1].providers.empty()) groups[2].label = QStringLiteral("PROVIDERS");
    std::erase_if(groups, [](const ProviderGroup& g) { return g.providers.empty(); });
    return groups;
}

CloudSettingsTab::CloudSettingsTab(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    const AppTheme& t = currentTheme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);
    TextStyle heading = t.text.titleLarge;
    heading.weight = 700;
    column->addWidget(textLabel(QStringLiteral("Cloud"), heading, t.scheme.onSurface));

    column->addWidget(keychainNoticeBox());

    // The groups have a container of their own, so a rebuild can clear it without touching the
    // heading and the notice above.
    overview_ = new QWidget;
    overviewLayout_ = new QVBoxLayout(overview_);
    overviewLayout_->setContentsMargins(0, 0, 0, 0);
    overviewLayout_->setSpacing(20);
    column->addWidget(overview_);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Comes last because rebuild fills overviewLayout_, which must exist by the first call.
    watch(this, container_, cloudNotifierProvider, [this](const CloudState& s) { rebuild(s.profilesByProvider); });
}

void CloudSettingsTab::rebuild(const std::map<CloudProviderType, std::vector<CloudProfile>>& profiles) {
    // shown_ starts out empty, so without built_ a first state with no profiles would look
    // unchanged and no cards would be drawn. Later, a state whose profiles are the same leaves the
    // rows alone.
    if (built_ && profiles == shown_) return;
    built_ = true;
    // Stored before the rows are made, as readinessNow answers from this map when a test starts.
    shown_ = profiles;
    // A test whose row left its group (or whose profile is gone) is forgotten with the row.
    for (auto it = tests_.begin(); it != tests_.end();) {
        // The group is that of the whole provider, not of the tested profile. If a provider has
        // one verified and one unverified profile and the verified one is deleted, it moves from
        // active to needsTesting, and a test of the other profile is dropped too.
        bool present = false;
        for (const auto& [type, list] : profiles)
            for (const CloudProfile& p : list)
                if (p.id == it->first && readinessOf(list) == it->second.group) present = true;
        it = present ? std::next(it) : tests_.erase(it);
    }
    // The old widgets are forgotten before they are removed; profileRow registers the new ones.
    // Deleting them later matters because a rebuild can be set off by a click on a button inside
    // them.
    faces_.clear();
    clearLayout(overviewLayout_, TakenWidgets::hideAndDeleteLater);
    const AppTheme& t = currentTheme();
    // A static empty list gives providers without an entry something to refer to, so providerCard
    // can take a reference in both cases.
    static const std::vector<CloudProfile> none;
    for (const ProviderGroup& group : groupProviders(profiles)) {
        const QColor colour = group.readiness == ProviderReadiness::active       ? t.colors.success
                              : group.readiness == ProviderReadiness::needsTesting ? QColor(0xF5, 0x9E, 0x0B)
                                                                                   : withAlpha(t.mutedText(), 0.30);
        auto* block = new QWidget;
        block->setObjectName(QStringLiteral("providerGroup"));
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(10);
        auto* dot = new QLabel;
        dot->setFixedSize(7, 7);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(argb(colour)));
        TextStyle headStyle = t.text.labelSmall;
        headStyle.weight = 700;
        headStyle.letterSpacing = 1.0;
        QLabel* head = textLabel(group.label, headStyle, t.mutedText());
        blockLayout->addWidget(rowOf({dot, head}));
        auto* cards = new QWidget;
        auto* flow = new FlowLayout(cards, 12);
        for (CloudProviderType provider : group.providers) {
            const auto it = profiles.find(provider);
            flow->addWidget(providerCard(provider, it == profiles.end() ? none : it->second));
        }
        blockLayout->addWidget(cards);
        overviewLayout_->addWidget(block);
    }
}

// Builds the card from the list it is given and keeps no pointer to it; a changed list means a new
// card.
QWidget* CloudSettingsTab::providerCard(CloudProviderType provider, const std::vector<CloudProfile>& profiles) {
    const AppTheme& t = currentTheme();
    const QColor accent = providerAccentColor(provider);
    const int count = int(profiles.size());
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("providerCard"));
    card->setAccessibleName(label(provider));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(240);
    // The #providerCard selector keeps the border and background off the child widgets, which
    // would otherwise inherit the rule. The green border tells only that profiles exist, not that
    // one is verified.
    card->setStyleSheet(QStringLiteral("#providerCard { background: %1; border: 1px solid %2; border-top: 4px solid %3; "
                                       "border-radius: 10px; }")
                            .arg(t.scheme.surfaceContainerLow.name(),
                                 argb(count > 0 ? withAlpha(t.colors.success, 0.30) : t.scheme.outline), accent.name()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);

    auto* mark = new QLabel;
    // Uses the tab's pixel ratio, because the new card is not in a window yet.
    mark->setPixmap(providerBrandIcon(provider, 18, accent, devicePixelRatioF()));
    TextStyle titleStyle = t.text.titleSmall;
    titleStyle.weight = 700;
    auto* title = new ElidedLabel(label(provider));
    styleText(title, titleStyle, t.scheme.onSurface);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(mark);
    header->addWidget(title, 1);
    if (count > 0) {
        // Shows used over allowed, such as 2/5 when the limit is 5.
        auto* badge = new QLabel(QString::number(count) + QStringLiteral("/") + QString::number(kMaxProfilesPerProvider));
        badge->setObjectName(QStringLiteral("profileCountBadge"));
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 1px 7px; "
                                            "font-size: 11px; font-weight: 600;")
                                 .arg(argb(withAlpha(accent, 0.15)), accent.name()));
        header->addWidget(badge);
    }
    column->addLayout(header);

    if (count == 0)
        column->addWidget(textLabel(QStringLiteral("No profiles configured"), t.text.bodySmall, t.mutedText()));
    for (const CloudProfile& profile : profiles) column->addWidget(profileRow(provider, profile, count));

    auto* footer = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+ Add Profile"));
    add->setCursor(Qt::PointingHandCursor);
    if (count < kMaxProfilesPerProvider) {
        add->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %3; "
                                          "border-radius: 6px; padding: 4px 10px; font-weight: 600; }")
                               .arg(argb(withAlpha(accent, 0.10)), argb(withAlpha(accent, 0.30)), accent.name()));
        add->setAccessibleDescription(QStringLiteral("Add a ") + label(provider) + QStringLiteral(" profile"));
        // A QCoro task starts at once and keeps running when its returned object is dropped, so
        // the click does not have to await the editor.
        connect(add, &QPushButton::clicked, this,
                [this, provider] { showCloudProfileEditor(this, container_, provider, std::nullopt); });
    } else {
        add->setEnabled(false);
        // The number in this text is a literal, while kMaxProfilesPerProvider decides the branch;
        // the two have to be changed together.
        add->setToolTip(QStringLiteral("Maximum 5 profiles reached"));
        add->setAccessibleDescription(add->toolTip());
    }
    footer->addWidget(add);
    footer->addStretch();
    if (count > 0) {
        QToolButton* disconnect = iconButton(icons::solid(0xF127), t.mutedText(), QStringLiteral("Disconnect all profiles"),
                                             QStringLiteral("Disconnect all profiles"));
        connect(disconnect, &QToolButton::clicked, this, [this, provider]() -> QCoro::Task<void> {
            // The card may be rebuilt while the question is open: nothing captured is read after it.
            ProviderContainer& container = container_;
            // Captures live in the lambda object, which is destroyed with the button's connection
            // when the card is rebuilt. Locals live in the coroutine frame and last across the
            // co_await, so what is needed after the question is copied first.
            const CloudProviderType p = provider;
            // A failure message is shown over the window, since the card may be gone by then; the
            // QPointer covers the window closing as well.
            const QPointer<QWidget> shownOver(window());
            QCoro::Task<bool> asking =
                confirm(this, QStringLiteral("Disconnect ") + label(provider) + QStringLiteral("?"),
                        QStringLiteral("This will delete all profiles and credentials for this provider."),
                        QStringLiteral("Disconnect"));
            const bool yes = co_await asking;
            if (!yes) co_return;
            QCoro::Task<bool> removing = sayWhenFailed(shownOver, QStringLiteral("Not disconnected: "),
                                                       container.notifier(cloudNotifierProvider).disconnectProvider(p));
            co_await removing;
        });
        footer->addWidget(disconnect);
    }
    column->addLayout(footer);
    return card;
}

// Builds one profile's row with its star, test, edit and delete controls, and registers the test
// widgets under the profile id. `count` is the provider's number of profiles and decides whether
// this one may be deleted.
QWidget* CloudSettingsTab::profileRow(CloudProviderType provider, const CloudProfile& profile, int count) {
    const AppTheme& t = currentTheme();
    const QColor accent = providerAccentColor(provider);
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("profileRow"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);

    QToolButton* star = profile.isDefault
                            ? iconButton(icons::solid(0xF005), accent, QStringLiteral("Default profile"),
                                         QStringLiteral("Default profile"))
                            : iconButton(icons::regular(0xF005), withAlpha(t.mutedText(), 0.45),
                                         QStringLiteral("Set as default"),
                                         QStringLiteral("Set ") + profile.name + QStringLiteral(" as default"));
    // The star of the default profile is only a marker and gets no handler. Another profile's star
    // asks the notifier to make it the default.
    if (!profile.isDefault) {
        const QString id = profile.id;
        connect(star, &QToolButton::clicked, this, [this, provider, id]() -> QCoro::Task<void> {
            QCoro::Task<bool> setting = sayWhenFailed(QPointer<QWidget>(window()), QStringLiteral("Default profile not set: "),
                                                      container_.notifier(cloudNotifierProvider).setDefaultAndRefresh(provider, id));
            co_await setting;
        });
    }
    row->addWidget(star);
    TextStyle nameStyle = t.text.bodyMedium;
    nameStyle.weight = profile.isDefault ? 600 : 400;
    auto* name = new ElidedLabel(profile.name);
    styleText(name, nameStyle, t.scheme.onSurface);
    row->addWidget(name, 1);

    auto* result = new ElidedLabel;
    // Stays hidden until showTest has a text for it, so an untested row takes no extra line.
    result->hide();
    QToolButton* test = iconButton(icons::solid(0xF1E6), profile.verifiedAt ? accent : t.mutedText(),
                                   QStringLiteral("Test connection"), QStringLiteral("Test connection ") + profile.name);
    const QString id = profile.id;
    connect(test, &QToolButton::clicked, this, [this, provider, id] { runTest(provider, id); });
    auto* spinner = new BusySpinner(14, accent, QStringLiteral("Testing ") + profile.name);
    spinner->hide();
    row->addWidget(spinner);
    // showTest finds the row's widgets through this entry, so it must be set before the showTest
    // call at the end.
    faces_[id] = {test, spinner, result};
    row->addWidget(test);

    // The handler runs long after this function returns, so it holds its own copy instead of the
    // reference. The editor opens with the profile as it was when the row was drawn.
    CloudProfile editable = profile;
    QToolButton* edit = iconButton(icons::solid(0xF304), t.mutedText(), QStringLiteral("Edit ") + profile.name,
                                   QStringLiteral("Edit ") + profile.name);
    connect(edit, &QToolButton::clicked, this,
            [this, provider, editable] { showCloudProfileEditor(this, container_, provider, editable); });
    row->addWidget(edit);

    QToolButton* remove = nullptr;
    // The last profile cannot be deleted from its row; the card's disconnect button removes it.
    // With two profiles both rows can delete, and after one is gone the rebuild draws the other
    // with a disabled button.
    if (count == 1) {
        remove = iconButton(icons::solid(0xF1F8), withAlpha(t.mutedText(), 0.30), QStringLiteral("Cannot delete the only profile"),
                            QStringLiteral("Delete ") + profile.name);
        remove->setEnabled(false);
    } else {
        remove = iconButton(icons::solid(0xF1F8), t.scheme.error, QStringLiteral("Delete ") + profile.name,
                            QStringLiteral("Delete ") + profile.name);
        const QString profileName = profile.name;
        connect(remove, &QToolButton::clicked, this, [this, provider, id, profileName]() -> QCoro::Task<void> {
            // Copied into the coroutine frame for the same reason as in the disconnect handler.
            // profileName needs no copy, as it is read only to build the question.
            ProviderContainer& container = container_;
            const CloudProviderType p = provider;
            const QString profileId = id;
            const QPointer<QWidget> shownOver(window());
            QCoro::Task<bool> asking = confirm(this, QStringLiteral("Delete \"") + profileName + QStringLiteral("\"?"),
                                               QStringLiteral("This profile and its credentials will be removed."),
                                               QStringLiteral("Delete"));
            const bool yes = co_await asking;
            if (!yes) co_return;
            QCoro::Task<bool> removing = sayWhenFailed(shownOver, QStringLiteral("Profile not deleted: "),
                                                       container.notifier(cloudNotifierProvider).deleteProfileAndRefresh(p, profileId));
            co_await removing;
        });
    }
    row->addWidget(remove);
    column->addLayout(row);
    column->addWidget(result);
    // Puts a test kept in tests_ onto the new widgets. Without this a rebuild during a test would
    // show an idle button instead of the spinner, and a finished result would disappear.
    showTest(id);
    return block;
}

// Reads the profiles the page last drew, so the group noted for a test is the one its row stands
// in.
ProviderReadiness CloudSettingsTab::readinessNow(CloudProviderType provider) const {
    const auto it = shown_.find(provider);
    return it == shown_.end() ? ProviderReadiness::notConfigured : readinessOf(it->second);
}

// Runs one connection test and records it in tests_, not in the widgets, which may be replaced
// before the answer comes. `id` is taken by value so that it stays valid across the co_await.
QCoro::Task<void> CloudSettingsTab::runTest(CloudProviderType provider, QString id) {
    QPointer<CloudSettingsTab> self(this);
    // Replaces any earlier result and notes the present group, which rebuild compares later. The
    // entry is made before the test starts, so a rebuild during the test already finds it.
    tests_[id] = {true, QString(), readinessNow(provider)};
    showTest(id);
    QCoro::Task<std::optional<QString>> testing = container_.notifier(cloudNotifierProvider).testProfile(provider, id);
    const std::optional<QString> failure = co_await testing;
    // The tab may have been destroyed during the wait, so members are reached only after this
    // check.
    if (!self) co_return;
    // Looked up again after the wait, because a rebuild may have erased the entry and an older
    // iterator would then be invalid.
    const auto it = self->tests_.find(id);
    if (it == self->tests_.end()) co_return;  // the row left its group meanwhile: the answer is dropped
    it->second.testing = false;
    // The leading mark is also data: showTest picks the colour from it. No failure gives "✓
    // Connected" in the success colour, and a failure text "timeout" gives "✗ timeout" in the
    // error colour.
    it->second.result = failure ? QStringLiteral("✗ ") + *failure : QStringLiteral("✓ Connected");
    self->showTest(id);
}

// Copies the state in tests_ to the row's widgets. It can be called at any time for any id:
// without an entry in tests_ the row shows the idle test button and no result.
void CloudSettingsTab::showTest(const QString& id) {
    const RowFace face = faces_.value(id);
    // An id without a row yields an empty face and nothing is drawn. The entry in tests_ stays as
    // it is, and the next row made for that id picks it up.
    if (!face.button || !face.spinner || !face.result) return;
    const auto it = tests_.find(id);
    const bool testing = it != tests_.end() && it->second.testing;
    const QString text = it != tests_.end() ? it->second.result : QString();
    // The button and the spinner take turns, so a second test of the same profile cannot be
    // started from the row while one is running.
    face.button->setVisible(!testing);
    face.spinner->setVisible(testing);
    face.result->setVisible(!text.isEmpty());
    // A running test has an empty text, so an earlier result is hidden from the moment a new test
    // starts.
    if (text.isEmpty()) return;
    const AppTheme& t = currentTheme();
    face.result->setFullText(text);
    styleText(face.result, t.text.labelSmall, text.startsWith(QStringLiteral("✓")) ? t.colors.success : t.scheme.error);
}

}  // namespace fenwa
