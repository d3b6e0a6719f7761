/*
 * Edits one saved workflow through a form whose values live in a session apart from the widgets. A
 * widget's change goes to a session setter, which publishes a new state; the dialog then updates
 * its Save button and replaces the lower part of the form if the choices shown there depend on the
 * change. The verified cloud profiles decide what can be chosen, both when the session starts and
 * when the form is drawn. Saving copies the session's result into the dialog before it closes, and
 * the caller picks it up afterwards.
 */
#include "automation/ui/workflows/workflow_editor_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "automation/batch_state.h"
#include "automation/ui/stage_colors.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "model/navigation_state.h"
#include "model/pipeline_kinds.h"
#include "model/preflight.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "widgets/screen_parts.h"
#include "widgets/searchable_select.h"

namespace fenwa {

std::vector<CloudProfile> verifiedProfiles(std::optional<CloudProviderType> provider, const ProfilesByProvider& profiles) {
    std::vector<CloudProfile> out;
    // No provider gives an empty list, so callers can pass the editor's optional provider without
    // testing it first.
    if (!provider) return out;
    if (const auto it = profiles.find(*provider); it != profiles.end())
        for (const CloudProfile& p : it->second)
            if (p.verifiedAt) out.push_back(p);
    return out;
}

std::vector<CloudProviderType> verifiedProviders(const ProfilesByProvider& profiles) {
    std::vector<CloudProviderType> out;
    // Walks the provider table and not the profile map, which fixes the order and drops a provider
    // whose stored profiles are all unverified.
    for (const CloudProviderInfo& row : cloudProviders())
        if (!row.needsInteractiveSignIn() && !verifiedProfiles(row.type, profiles).empty()) out.push_back(row.type);
    return out;
}

std::optional<QString> defaultVerifiedProfileId(CloudProviderType provider, const ProfilesByProvider& profiles) {
    // Filtering comes first, so an unverified default never wins. With verified A and B, B flagged
    // default, the result is B; if B is the default but unverified, it is A.
    const std::vector<CloudProfile> verified = verifiedProfiles(provider, profiles);
    for (const CloudProfile& p : verified)
        if (p.isDefault) return p.id;
    if (!verified.empty()) return verified.front().id;
    return std::nullopt;
}

// ---- format chip ----

QColor FormatChip::colorOf(const QString& key) {
    // Keys are compared exactly, in lower case; any other key, "CSV" included, gets the neutral
    // colour.
    const AppColors& c = appColors();
    if (key == QStringLiteral("parquet")) return c.accent;
    if (key == QStringLiteral("json")) return cloudStageColor();
    if (key == QStringLiteral("csv")) return c.success;
    if (key == QStringLiteral("tsv")) return c.teal;
    if (key == QStringLiteral("ndjson")) return c.purple;
    return c.neutral;
}

FormatChip::FormatChip(const QString& formatKey, QWidget* parent) : QLabel(formatKey.toUpper(), parent) {
    // Looked up with the key as given, since only the label's text is put in upper case.
    const QColor color = colorOf(formatKey);
    // The tint is the text colour at low opacity, stronger on a dark theme (0.22 against 0.12). It
    // is worked out once, when the chip is built.
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 5px; %3 }")
                      .arg(cssColor(color), cssColor(withAlpha(color, currentTheme().dark ? 0.22 : 0.12)),
                           fontCss(textFontFamily(), 10, 700)));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// ---- session ----

namespace {

// Fits a stored configuration to the profiles that exist now. Mode, conversion, prefix and the
// local copies are taken over unchanged; provider and profile survive only if they can still be
// offered.
WorkflowEditorState startingState(const std::optional<SavedWorkflow>& workflow, const ProfilesByProvider& profiles) {
    const PipelineConfig config = workflow ? workflow->config : defaultPipelineConfig();
    WorkflowEditorState s;
    s.name = workflow ? workflow->name : QString();
    s.mode = config.mode;
    s.conversion = config.conversionOp;
    s.saveConverted = config.saveConvertedLocally;
    s.saveCompressed = config.saveCompressedLocally;
    s.remotePrefix = config.cloudRemotePrefix;
    const std::vector<CloudProviderType> offered = verifiedProviders(profiles);
    // A provider that is no longer offered is dropped together with its profile id, so a mode that
    // uploads cannot be saved until the user picks one again.
    if (config.cloudProviderType &&
        std::find(offered.begin(), offered.end(), *config.cloudProviderType) != offered.end()) {
        s.provider = config.cloudProviderType;
        const std::vector<CloudProfile> verified = verifiedProfiles(s.provider, profiles);
        // The stored profile is kept while it is still verified. If "b" was stored and the
        // verified ones are "a" and "c", with "c" the default, the editor starts on "c".
        const bool kept = config.cloudProfileId && std::any_of(verified.begin(), verified.end(), [&](const CloudProfile& p) {
                              return p.id == *config.cloudProfileId;
                          });
        s.profileId = kept ? config.cloudProfileId : defaultVerifiedProfileId(*s.provider, profiles);
    }
    return s;
}

}  // namespace

// The base class is initialised before original_, so startingState reads the workflow before it is
// moved away. original_ later tells result() whether this is an edit.
WorkflowEditorSession::WorkflowEditorSession(std::optional<SavedWorkflow> workflow, const ProfilesByProvider& profiles,
                                             QObject* parent)
    : LocalNotifier(startingState(workflow, profiles), parent), original_(std::move(workflow)) {}

void WorkflowEditorSession::chooseProvider(CloudProviderType provider, const ProfilesByProvider& profiles) {
    const std::optional<QString> id = defaultVerifiedProfileId(provider, profiles);
    // A publish changes just the fields it names, and an empty profileId alone would not count as
    // a change. The clear flag removes the previous provider's id when the new provider has no
    // verified profile.
    publish({.provider = provider, .profileId = id, .clearProfileId = !id});
}

bool WorkflowEditorSession::canSave() const {
    const WorkflowEditorState& s = state();
    // The name is judged trimmed, as result() stores it: "  a " is accepted, three blanks are not.
    // The provider counts only for a mode with a cloud step.
    return !s.name.trimmed().isEmpty() && (!hasCloudStep(s.mode) || s.provider.has_value()) && !conversionRefusal();
}

std::optional<QString> WorkflowEditorSession::conversionRefusal() const {
    // A throwaway configuration: only mode and conversion are filled in, so the answer cannot
    // depend on the name or the upload target.
    PipelineConfig config;
    config.mode = state().mode;
    config.conversionOp = state().conversion;
    return runnerRefusal(config);
}

// Does not check canSave() itself; the Save handler does that first.
SavedWorkflow WorkflowEditorSession::result() const {
    const WorkflowEditorState& s = state();
    PipelineConfig config;
    config.mode = s.mode;
    config.conversionOp = s.conversion;
    // Provider and profile are written even when the mode does not upload, so a target chosen
    // earlier stays with the workflow.
    config.cloudProviderType = s.provider;
    config.cloudProfileId = s.profileId;
    config.cloudRemotePrefix = s.remotePrefix;
    config.saveConvertedLocally = s.saveConverted;
    config.saveCompressedLocally = s.saveCompressed;
    const QString name = s.name.trimmed();
    if (!original_) return SavedWorkflow::create(config, name);
    // Initialised by position, so the values must follow the order of SavedWorkflow's fields.
    return SavedWorkflow{original_->id, name, original_->createdAt, config};
}

// ---- dialog ----

namespace {

// The returned block has no parent until the caller adds it to a layout, and it takes over the
// field. Its layout is vertical, which rebuildBody relies on to append a line under the field.
QWidget* labelled(const QString& caption, QWidget* field) {
    const AppTheme& t = currentTheme();
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(textLabel(caption, t.text.labelSmall, t.mutedText()));
    v->addWidget(field);
    return block;
}

QWidget* noVerifiedProvidersNotice(std::function<void()> goToCloud) {
    const AppTheme& t = currentTheme();
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("noVerifiedProvidersNotice"));
    // The selector names this one frame, so the border is not inherited by the labels inside,
    // which are frames too.
    box->setStyleSheet(QStringLiteral("QFrame#noVerifiedProvidersNotice { border: 1px solid %1; border-radius: 10px; }")
                           .arg(cssColor(t.colors.border)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(10);
    row->addWidget(iconLabel(icons::solid(0xF0C2), t.mutedText(), 16));
    auto* text = textLabel(QStringLiteral("No verified cloud providers.\nSet one up first."), t.text.bodySmall, t.mutedText());
    row->addWidget(text, 1);
    row->addWidget(textButton(QStringLiteral("Go to Cloud"), std::move(goToCloud)));
    return box;
}

}  // namespace

WorkflowEditorDialog::WorkflowEditorDialog(ProviderContainer& container, std::optional<SavedWorkflow> workflow,
                                           QWidget* parent)
    : QDialog(parent), container_(container), profiles_(container.read(cloudNotifierProvider).profilesByProvider) {
    // Read before the workflow is moved into the session; afterwards the optional can no longer be
    // relied on.
    const bool editing = workflow.has_value();
    // Created here, once profiles_ is filled, and owned by the dialog as its QObject parent.
    session_ = new WorkflowEditorSession(std::move(workflow), profiles_, this);
    const AppTheme& t = currentTheme();
    const QString title = editing ? QStringLiteral("Edit Workflow") : QStringLiteral("New Workflow");
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 18, 22, 14);
    outer->setSpacing(12);
    outer->addWidget(textLabel(title, t.text.titleLarge, t.scheme.onSurface));

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setFixedWidth(400);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(14);
    // The name field sits outside the replaceable body, so it keeps its focus and cursor when the
    // body is rebuilt.
    name_ = new QLineEdit(session_->state().name);
    name_->setAccessibleName(QStringLiteral("Name *"));
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { session_->setName(text); });
    column->addWidget(labelled(QStringLiteral("Name *"), name_));
    // Holds the place between the name field and the stretch where rebuildBody puts each new body.
    bodyHolder_ = new QVBoxLayout;
    bodyHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bodyHolder_);
    column->addStretch(1);
    scroll->setWidget(content);
    // The content is fixed at 400 and the horizontal scroll bar is off, so the area must be wider
    // than that; 412 leaves 12 for the vertical bar.
    scroll->setMinimumWidth(412);
    scroll->setMinimumHeight(360);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = textButton(QStringLiteral("Cancel"), [this] { reject(); });
    cancel->setAutoDefault(false);
    actions->addWidget(cancel);
    save_ = new QPushButton(editing ? QStringLiteral("Save") : QStringLiteral("Create"));
    save_->setObjectName(QStringLiteral("workflowSaveButton"));
    save_->setProperty("kind", QStringLiteral("filled"));
    // Enter in the name field presses this button while it is enabled; Cancel gave up auto-default
    // above so that it does not compete.
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (!session_->canSave()) return;
        // Stored before accept(), because accept() emits finished and the waiting caller reads
        // savedWorkflow() after that.
        result_ = session_->result();
        accept();
    });
    actions->addWidget(save_);
    outer->addLayout(actions);

    // Builds the first body, as bodyKey_ is still empty. It must come after save_ and bodyHolder_
    // are created, since present() uses both.
    present(session_->state());
    watch(this, *session_, [this](const WorkflowEditorState& s) { present(s); });
    // Profiles verified or removed elsewhere change the selects at once; the choice is kept.
    watch(this, container_, cloudNotifierProvider, [this](const CloudState& cloud) {
        // Replaced before present(), which compares against profiles_ and rebuilds from it.
        profiles_ = cloud.profilesByProvider;
        present(session_->state());
    });
}

void WorkflowEditorDialog::goToCloudSettings() {
    result_.reset();
    // The modal dialog is closed before the settings are shown. container_ can still be used after
    // reject(), because editWorkflow releases the dialog with deleteLater().
    reject();
    openCloudSettings(container_);
}

void WorkflowEditorDialog::present(const WorkflowEditorState& s) {
    // Runs on every change, before the early return, since typing a name alters canSave() without
    // altering the body.
    save_->setEnabled(session_->canSave());
    // The key holds what the body's structure depends on; fields whose widgets show their own
    // value are set to a constant. Going from "a" to "ab" in the name gives an equal key and no
    // rebuild, while a new mode gives a different one. A new state field that changes the body
    // must stay in the key.
    BodyKey key{s, profiles_};
    key.state.name.clear();  // typing changes no field but the Save button
    // Without this, each typed character would replace the prefix field and take the focus away
    // from it.
    key.state.remotePrefix.clear();
    key.state.saveConverted = key.state.saveCompressed = true;  // the boxes show their own state
    if (bodyKey_ == key && body_) return;
    bodyKey_ = key;
    rebuildBody();
}

void WorkflowEditorDialog::rebuildBody() {
    const WorkflowEditorState& s = session_->state();
    if (body_) {
        // Deletion waits for the event loop, so the old body is hidden now to keep it from showing
        // next to the new one.
        body_->hide();
        body_->deleteLater();  // the select that changed the state is inside it
    }
    body_ = new QWidget;
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);

    SearchableSelect<BatchPipelineMode>::Config modes;
    modes.items = allValues<BatchPipelineMode>();
    modes.labelOf = [](const BatchPipelineMode& m) { return batchModeLabel(m); };
    modes.value = s.mode;
    // The setter publishes and so leads back here through present(), replacing this very select
    // while its callback is still running.
    modes.onChanged = [this](const BatchPipelineMode& m) { session_->setMode(m); };
    auto* modeSelect = new SearchableSelect<BatchPipelineMode>(std::move(modes));
    modeSelect->setObjectName(QStringLiteral("workflowModeSelect"));
    v->addWidget(labelled(QStringLiteral("Pipeline"), modeSelect));

    if (modeConverts(s.mode)) {
        // A stored kind the runners cannot run is shown as no choice, with the reason under it.
        const std::optional<QString> refusal = session_->conversionRefusal();
        SearchableSelect<ConversionOp>::Config ops;
        // Kept in a local so that begin() and end() below come from the same list.
        const QList<ConversionOp> runnable = runnerConversions();
        ops.items = std::vector<ConversionOp>(runnable.begin(), runnable.end());
        ops.labelOf = [](const ConversionOp& op) { return label(op); };
        // Only the display is left empty: the session keeps the refused conversion, and canSave()
        // stays false until a runnable combination is chosen.
        if (!refusal) ops.value = s.conversion;
        ops.options.placeholder = QStringLiteral("Select conversion");
        ops.onChanged = [this](const ConversionOp& op) { session_->setConversion(op); };
        ops.trailingBuilder = [](const ConversionOp& op) -> QWidget* { return new FormatChip(targetFormatOf(op)); };
        ops.trailingFormat = [](const ConversionOp& op) -> std::optional<QString> { return targetFormatOf(op); };
        ops.options.searchable = true;
        auto* opSelect = new SearchableSelect<ConversionOp>(std::move(ops));
        opSelect->setObjectName(QStringLiteral("workflowConversionSelect"));
        QWidget* block = labelled(QStringLiteral("Conversion *"), opSelect);
        if (refusal) {
            auto* why = wrappedLabel(*refusal, 4, currentTheme().text.bodySmall, currentTheme().scheme.error);
            why->setObjectName(QStringLiteral("workflowConversionRefusal"));
            block->layout()->addWidget(why);
        }
        v->addWidget(block);
    }

    if (hasCloudStep(s.mode)) {
        const std::vector<CloudProviderType> offered = verifiedProviders(profiles_);
        // With nothing to offer, the notice replaces the whole cloud part, prefix field included;
        // the prefix typed so far stays in the session.
        if (offered.empty()) {
            v->addWidget(noVerifiedProvidersNotice([this] { goToCloudSettings(); }));
        } else {
            SearchableSelect<CloudProviderType>::Config providers;
            providers.items = offered;
            providers.labelOf = [](const CloudProviderType& p) { return label(p); };
            providers.value = s.provider;
            // Reads profiles_ through the dialog when the choice is made, so the default profile
            // comes from the current list.
            providers.onChanged = [this](const CloudProviderType& p) { session_->chooseProvider(p, profiles_); };
            providers.options.placeholder = QStringLiteral("Select provider");
            // The same condition keeps Save disabled for a mode that uploads.
            if (!s.provider) providers.options.errorText = QStringLiteral("Select a cloud provider to continue");
            auto* providerSelect = new SearchableSelect<CloudProviderType>(std::move(providers));
            providerSelect->setObjectName(QStringLiteral("workflowProviderSelect"));
            v->addWidget(labelled(QStringLiteral("Cloud Provider *"), providerSelect));

            const std::vector<CloudProfile> verified = verifiedProfiles(s.provider, profiles_);
            // A single verified profile needs no question, as chooseProvider has already selected
            // it. With two or more the select appears, preset to the session's choice.
            if (verified.size() > 1) {
                SearchableSelect<QString>::Config ids;
                for (const CloudProfile& p : verified) ids.items.push_back(p.id);
                // Captures the list by value, because the select calls this after the local vector
                // is gone. An id that is not in the list is shown as it is.
                ids.labelOf = [verified](const QString& id) {
                    for (const CloudProfile& p : verified)
                        if (p.id == id) return p.name;
                    return id;
                };
                ids.value = s.profileId;
                ids.onChanged = [this](const QString& id) { session_->setProfile(id); };
                ids.options.placeholder = QStringLiteral("Select profile");
                auto* profileSelect = new SearchableSelect<QString>(std::move(ids));
                profileSelect->setObjectName(QStringLiteral("workflowProfileSelect"));
                v->addWidget(labelled(QStringLiteral("Profile *"), profileSelect));
            }
            // The text is set before the signal is connected, so building the field publishes
            // nothing. The session's prefix is what carries it over a rebuild.
            auto* prefix = new QLineEdit(s.remotePrefix);
            prefix->setObjectName(QStringLiteral("workflowPrefixField"));
            prefix->setAccessibleName(QStringLiteral("Remote prefix (e.g. batch/2024/)"));
            connect(prefix, &QLineEdit::textChanged, this, [this](const QString& text) { session_->setRemotePrefix(text); });
            v->addWidget(labelled(QStringLiteral("Remote prefix (e.g. batch/2024/)"), prefix));
        }
    }

    // Tested a second time so that the local-copy boxes come below the cloud part. As with the
    // prefix, the box is checked before it is connected.
    if (modeConverts(s.mode)) {
        auto* box = new QCheckBox(QStringLiteral("Save converted file locally"));
        box->setChecked(s.saveConverted);
        connect(box, &QCheckBox::toggled, this, [this](bool on) { session_->setSaveConverted(on); });
        v->addWidget(box);
    }
    // Independent of the test above, so a mode that both converts and compresses gets both boxes.
    if (modeCompresses(s.mode)) {
        auto* box = new QCheckBox(QStringLiteral("Save compressed file locally"));
        box->setChecked(s.saveCompressed);
        connect(box, &QCheckBox::toggled, this, [this](bool on) { session_->setSaveCompressed(on); });
        v->addWidget(box);
    }
    bodyHolder_->addWidget(body_);
    // Must follow addWidget: body_ has no parent before that, and showing it then would open it as
    // a window of its own.
    body_->show();
}

}  // namespace fenwa
