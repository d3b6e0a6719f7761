/*
 * Shows the upload step as one of three faces: a set-up prompt, a choice of providers, or the
 * current step above a row naming the provider. Each cloud state goes through take(), which brings
 * the remote path field up to date and rebuilds the face only when something it shows has changed.
 * That field is a single widget moved from face to face, so it has to be taken out of the old face
 * before that is deleted. Alongside this, the card follows the stored default destination, but
 * only once both stores have loaded and while no upload is in progress or waiting to be dismissed.
 * A provider picked on the card is therefore set as the default first, and the card is then
 * aligned with it.
 */
#include "automation/ui/pipeline/cloud_step_panel.h"

#include <algorithm>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "automation/ui/pipeline/pipeline_run_bar.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "cloud/ui/cloud_profile_editor_dialog.h"
#include "cloud/ui/provider_chip.h"
#include "cloud/ui/provider_icons.h"
#include "compression/compression_notifier.h"
#include "conversion/conversion_notifier.h"
#include "model/navigation_state.h"
#include "model/settings_notifiers.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/file_drop_zone.h"
#include "widgets/floating_message.h"
#include "widgets/screen_parts.h"
#include "widgets/stat_chip.h"
#include "widgets/status_ring.h"

namespace fenwa {

namespace {

// 12 px text, a small target of at least 44 x 32.
QPushButton* compactTextButton(const QString& text, std::function<void()> onPress, QWidget* parent = nullptr) {
    auto* b = textButton(text, std::move(onPress));
    b->setParent(parent);
    b->setMinimumSize(44, 32);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("QPushButton { padding: 6px 10px; %1 }").arg(fontCss(textFontFamily(), 12, 500)));
    return b;
}

// Filled, flat, radius 8, 13 px semi-bold, at least 80 x 34.
QPushButton* setupButton(const QString& text, IconGlyph icon, std::function<void()> onPress, QWidget* parent = nullptr) {
    const AppTheme& t = currentTheme();
    auto* b = new QPushButton(text, parent);
    b->setIcon(makeIcon(icon, 13, t.scheme.onPrimary));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumSize(80, 34);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                                    "padding: 7px 16px; %3 } QPushButton:focus { border: 2px solid %4; }")
                         .arg(cssColor(t.scheme.primary), cssColor(t.scheme.onPrimary), fontCss(textFontFamily(), 13, 600),
                              cssColor(withAlpha(t.scheme.onSurface, 0.6))));
    // The button is also the connection's context, so the handler goes away with it.
    QObject::connect(b, &QPushButton::clicked, b, [onPress = std::move(onPress)] {
        if (onPress) onPress();
    });
    return b;
}

// Children laid out left to right, wrapping to the next line when the width runs out.
class WrapRow : public QWidget {
public:
    // The items become children of the row, which then deletes them with itself.
    WrapRow(std::vector<QWidget*> items, int spacing, QWidget* parent) : QWidget(parent), items_(std::move(items)), spacing_(spacing) {
        for (QWidget* w : items_) w->setParent(this);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    // Before the first layout the width is 0, so a width of 400 is assumed to get a usable height.
    QSize sizeHint() const override { return {width() > 0 ? width() : 400, place(width() > 0 ? width() : 400, false)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Measures and places with the same loop, so the reported height always matches the layout;
    // only apply moves the items. With width 200, spacing 4 and three items of 90 x 30, the first
    // two stand at x 0 and 94. The third would reach 188 + 90 = 278, so it goes to x 0, y 34, and
    // the height is 64.
    int place(int width, bool apply) const {
        int x = 0, y = 0, line = 0;
        for (QWidget* w : items_) {
            const QSize s = w->sizeHint();
            // The test for x > 0 keeps an item wider than the row on the line it starts, instead
            // of leaving an empty line above it.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + spacing_;
                line = 0;
            }
            if (apply) w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + spacing_;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    std::vector<QWidget*> items_;
    int spacing_;
};

// The provider line's rounded box.
class ProviderRowBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& t = currentTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.scheme.outlineVariant, 1));
        p.setBrush(t.scheme.surfaceContainer);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

}  // namespace

// One verified profile is enough for a provider to count. The order is that of cloudProviders(),
// and both the chips and the "Change" button follow it. Providers that need an interactive sign-in
// are included here, unlike in the batch's offer.
std::vector<CloudProviderType> verifiedProviders(const CloudState& s) {
    std::vector<CloudProviderType> out;
    for (const CloudProviderInfo& info : cloudProviders()) {
        const auto& profiles = s.profilesOf(info.type);
        if (std::any_of(profiles.begin(), profiles.end(), [](const CloudProfile& p) { return p.verifiedAt.has_value(); }))
            out.push_back(info.type);
    }
    return out;
}

// Goes round the list: with A, B and C verified, A leads to B and C leads back to A. A provider
// that is not in the list, or none at all, leads to the first; a single verified provider leads to
// itself.
std::optional<CloudProviderType> nextVerifiedProvider(const std::vector<CloudProviderType>& verified,
                                                      std::optional<CloudProviderType> selected) {
    if (verified.empty()) return std::nullopt;
    const auto at = selected ? std::find(verified.begin(), verified.end(), *selected) : verified.end();
    if (at == verified.end()) return verified.front();
    return std::next(at) == verified.end() ? verified.front() : *std::next(at);
}

void alignCloudCardWithDestination(ProviderContainer& container) {
    const std::optional<CloudProviderType> destination = container.read(appSettingsProvider).defaultCloud;
    CloudNotifier& cloud = container.notifier(cloudNotifierProvider);
    const CloudState& card = cloud.state();
    // Only an idle card is changed, so a running upload, a test, a result or an error stays on
    // screen. The equality test also ends the cycle in which selecting a provider changes the
    // cloud state, which in turn queues another call of this function.
    if (card.status != CloudUploadState::idle || card.selectedProvider == destination) return;
    if (destination) cloud.selectProvider(*destination);
    else cloud.resetAll();
}

void chooseCloudDestination(ProviderContainer& container, QWidget* context, std::optional<CloudProviderType> provider) {
    // The choice holds for this session even when it cannot be stored.
    auto storing = sayWhenFailed(QPointer<QWidget>(context), QStringLiteral("Default destination not saved: "),
                                 container.notifier(appSettingsProvider).setDefaultCloud(provider));
    (void)storing;  // says its own failure
    // Storing has been started but not waited for. This call reads the default again, so
    // setDefaultCloud() has to have put the new value into the settings state by now, before its
    // writing is finished.
    alignCloudCardWithDestination(container);
}

// A free coroutine with a guarded pointer, because the panel may be deleted during either wait.
// The pointer is therefore tested again after each one, before the panel is used. The container is
// held by reference and has to outlive the waits.
QCoro::Task<void> followOnceLoaded(ProviderContainer& container, QPointer<CloudStepPanel> panel) {
    // Before its first load the card's provider and the stored default are not yet known.
    auto settings = container.notifier(appSettingsProvider).whenLoaded();
    // A false result ends the coroutine here. storesLoaded_ then stays false and
    // followDestination() keeps returning early.
    if (!co_await settings || !panel) co_return;
    auto profiles = container.notifier(cloudNotifierProvider).loaded();
    if (!co_await profiles || !panel) co_return;
    panel->storesLoaded_ = true;
    // Changes that arrived before the flag was set were ignored, so one call is made here to catch
    // up.
    panel->followDestination();
}

void CloudStepPanel::followDestination() {
    // Several changes within one turn lead to a single queued alignment.
    if (!storesLoaded_ || followQueued_) return;
    // Not inside the notifier's own change: the card's notifier may be publishing.
    followQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before aligning, so that a change caused by the alignment itself can queue
            // the next one. With the panel as its context, the queued call is dropped if the panel
            // is deleted first.
            followQueued_ = false;
            alignCloudCardWithDestination(container_);
        },
        Qt::QueuedConnection);
}

CloudStepPanel::CloudStepPanel(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("cloudStepPanel"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    remotePath_ = new QLineEdit(this);
    remotePath_->hide();
    // textEdited comes only from the user's typing. The setText() in take() therefore does not
    // send the path back to the notifier.
    connect(remotePath_, &QLineEdit::textEdited, this,
            [this](const QString& text) { container_.notifier(cloudNotifierProvider).setRemotePath(text); });
    watch(this, container_, cloudNotifierProvider, [this](const CloudState& s) {
        take(s);
        followDestination();
    });
    watch(this, container_, appSettingsProvider, [this](const AppSettings&) { followDestination(); });
    followOnceLoaded(container_, this);
    // Colours and fonts are fixed when a face is built. Dropping the key makes take() rebuild
    // although the cloud state is the same.
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, [this] {
        shown_.reset();
        take(container_.read(cloudNotifierProvider));
    });
}

// Holds what rebuild() and its helpers read from the state. A value newly shown on a face has to
// be added here, or the face would go stale when it changes. The remote path is left out on
// purpose: with it, each typed character would rebuild the face around the field.
CloudStepPanel::Key CloudStepPanel::keyOf(const CloudState& s) {
    return {verifiedProviders(s), s.selectedProvider, s.selectedProfileName, s.status, s.hasVerifiedProfile(),
            s.sourcePath, s.sourceIsFolder, s.fileCount, s.countingFiles};
}

void CloudStepPanel::takeSource(const QString& path) {
    container_.notifier(conversionProvider).reset();
    container_.notifier(compressionProvider).reset();
    container_.notifier(cloudNotifierProvider).setSource(path);
}

// The path is handled before the keys are compared, because the key does not contain it and an
// equal key returns early.
void CloudStepPanel::take(const CloudState& s) {
    if (s.remotePath != lastRemotePath_) {
        lastRemotePath_ = s.remotePath;
        remotePath_->setText(s.remotePath);
    }
    const Key key = keyOf(s);
    if (shown_ && *shown_ == key) return;
    shown_ = key;
    rebuild(s);
}

void CloudStepPanel::rebuild(const CloudState& s) {
    // The field outlives the faces that show it.
    const bool hadFocus = remotePath_->hasFocus();
    // Still inside the old body, the field would be deleted with it and remotePath_ would be left
    // dangling.
    remotePath_->setParent(this);
    remotePath_->hide();
    if (body_) {
        column_->removeWidget(body_);
        // Deletion waits for the event loop, so the old face is hidden now to keep it from showing
        // beside the new one.
        body_->hide();
        body_->deleteLater();  // its button may be the one being pressed
    }
    const AppTheme& t = currentTheme();
    // Built hidden inside the panel: parts styled here are not styled again when they are placed.
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const std::vector<CloudProviderType> verified = verifiedProviders(s);

    if (verified.empty()) {
        TextStyle title = t.text.titleSmall;
        title.weight = 600;
        auto* text = columnOf({textLabel(QStringLiteral("No cloud provider configured"), title, t.scheme.onSurface),
                               textLabel(QStringLiteral("Add and verify a provider to enable uploads."), t.text.bodySmall,
                                         t.mutedText())},
                              2);
        auto* row = new QWidget(body_);
        auto* setup = setupButton(QStringLiteral("Set up Cloud"), icons::solid(0xF013),
                                  [this] { openCloudSettings(container_); }, row);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(12);
        h->addWidget(iconLabel(icons::solid(0xF0EE), withAlpha(t.mutedText(), 0.5), 22));
        h->addWidget(text, 1);
        h->addWidget(setup);
        column->addWidget(row);
    } else if (!s.selectedProvider) {
        std::vector<QWidget*> chips;
        for (CloudProviderType p : verified)
            chips.push_back(new ProviderChip(p, [this, p] { chooseCloudDestination(container_, this, p); }, body_));
        auto* wrap = new WrapRow(std::move(chips), 4, body_);
        // 72 high, or as high as its lines of chips when a narrow card needs more.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        wrap->setSizePolicy(policy);
        wrap->setMinimumHeight(72);
        column->addWidget(wrap);
        column->addWidget(textLabel(QStringLiteral("Select a provider above to get started"), t.text.bodySmall, t.mutedText()));
    } else {
        // A provider is selected on this branch, and both builders rely on that: they read
        // selectedProvider without testing it.
        column->addWidget(stepBody(s, body_));
        column->addWidget(providerRow(s, verified, body_));
    }
    column_->addWidget(body_);
    body_->show();
    // The focus returns only if the new face contains the field. isVisibleTo() asks about
    // visibility within the panel, so the answer does not depend on the panel itself being on
    // screen.
    if (hadFocus && remotePath_->isVisibleTo(this)) remotePath_->setFocus();
}

QWidget* CloudStepPanel::stepBody(const CloudState& s, QWidget* parent) {
    const AppTheme& t = currentTheme();
    auto& cloud = container_.notifier(cloudNotifierProvider);
    // Every status but idle has its own short body. An idle card then asks for what is still
    // missing, in order: a verified profile, a source, and last the remote path.
    switch (s.status) {
    case CloudUploadState::error:
        // The handlers keep a reference to the notifier, which therefore has to outlive the
        // buttons.
        return rowOf({compactTextButton(QStringLiteral("Try again"), [&cloud] { cloud.clearUploadError(); })});
    case CloudUploadState::done:
        return rowOf({compactTextButton(QStringLiteral("Upload another"), [&cloud] { cloud.resetAll(); })});
    // Nothing to press during an upload, so the body is left empty.
    case CloudUploadState::uploading: return new QWidget(parent);
    case CloudUploadState::testing:
        return rowOf({new StatusRing(14, 1.8),
                      textLabel(QStringLiteral("Testing connection…"), t.text.bodySmall, t.mutedText())});
    case CloudUploadState::idle: break;
    }
    const CloudProviderType provider = *s.selectedProvider;
    if (!s.hasVerifiedProfile()) {
        return rowOf({setupButton(QStringLiteral("Set up ") + label(provider), icons::solid(0xF084), [this, provider] {
            showCloudProfileEditor(window(), container_, provider, std::nullopt);
        })});
    }
    if (!s.sourcePath) {
        FileDropZoneOptions options;
        options.onFile = [this](const QString& path) { takeSource(path); };
        options.title = QStringLiteral("Drop file or folder");
        options.subtitle = label(provider);
        options.tapHint = QStringLiteral("Tap to choose a file");
        options.note = QStringLiteral("Supports common data formats");
        options.compact = true;
        auto* zone = new FileDropZone(container_, std::move(options), parent);
        // The same 72 as the least height of the provider chips, so going from one face to the
        // other does not make a card with a single line of chips jump.
        zone->setFixedHeight(72);
        return zone;
    }
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* line = new QWidget(box);
    const QString name = QFileInfo(*s.sourcePath).fileName();
    QWidget* what;
    if (s.sourceIsFolder) {
        // A folder "logs" with 12 files reads "logs (12 files)", and "logs (counting files…)"
        // until the count is complete.
        const QString text = name + (s.countingFiles ? QStringLiteral(" (counting files…)")
                                                     : QStringLiteral(" (") + QString::number(s.fileCount) +
                                                           QStringLiteral(" files)"));
        TextStyle bold = t.text.bodyMedium;
        bold.weight = 600;
        what = rowOf({iconLabel(icons::solid(0xF07B), t.mutedText(), 14), textLabel(text, bold, t.scheme.onSurface)},
                     false, 6);
    } else {
        what = new FileChip(name, std::nullopt, line);
    }
    what->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* change = compactTextButton(QStringLiteral("Change"), [&cloud] { cloud.resetUpload(); }, line);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(what, 0);
    h->addWidget(change);
    h->addStretch();
    column->addWidget(line);
    const QString fieldLabel = s.sourceIsFolder ? QStringLiteral("Remote prefix") : QStringLiteral("Remote path / key");
    auto* caption = textLabel(fieldLabel, t.text.labelSmall, t.mutedText());
    // The one field serves files and folders in turn, so its name and placeholder are set anew
    // each time to match the caption.
    remotePath_->setAccessibleName(fieldLabel);
    remotePath_->setPlaceholderText(fieldLabel);
    remotePath_->setParent(nullptr);
    column->addWidget(columnOf({caption, remotePath_}, 4));
    // Needed because rebuild() hid the field explicitly, and Qt does not show such a child along
    // with its parent. It has to wait until the field is placed: shown without a parent, it would
    // open as a window of its own.
    remotePath_->show();
    return box;
}

QWidget* CloudStepPanel::providerRow(const CloudState& s, const std::vector<CloudProviderType>& verified, QWidget* parent) {
    const AppTheme& t = currentTheme();
    const CloudProviderType provider = *s.selectedProvider;
    auto* box = new ProviderRowBox(parent);
    box->setObjectName(QStringLiteral("cloudProviderRow"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(8);
    auto* icon = new QLabel(box);
    // The pixel ratio is passed along so that the icon is drawn for the screen's real resolution.
    icon->setPixmap(providerBrandIcon(provider, 16, providerAccentColor(provider), devicePixelRatioF()));
    row->addWidget(icon);
    row->addWidget(wrappedLabel(s.selectedProfileName.value_or(label(provider)), 2, t.text.bodySmall, t.scheme.onSurface), 1);
    if (verified.size() >= 2 && s.status != CloudUploadState::uploading) {
        row->addWidget(compactTextButton(
            QStringLiteral("Change"),
            [this, verified, provider] {
                // Goes through the stored default, not just the card. After a finished or failed
                // upload the card is not idle, so it keeps its provider for now; once it is idle
                // again, that state change queues the alignment and the card follows.
                if (const auto next = nextVerifiedProvider(verified, provider))
                    chooseCloudDestination(container_, this, *next);
            },
            box));
    }
    // Two items mean that there is no button. The right margin of 6 plus these 4 then equals the
    // left margin of 10.
    if (row->count() == 2) row->addSpacing(4);
    return box;
}

}  // namespace fenwa
