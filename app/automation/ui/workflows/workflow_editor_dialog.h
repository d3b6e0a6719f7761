#pragma once

// The dialog that creates or changes a saved workflow: name, pipeline mode, conversion, upload
// target (only providers with a verified profile) and the local copies. It only builds the
// workflow; the caller stores it.

#include <QDialog>
#include <QLabel>
#include <QString>

#include <optional>
#include <vector>

#include "automation/ui/workflows/saved_workflow_list.h"
#include "core/local_notifier.h"
#include "core/providers.h"
#include "core/state_fields.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace fenwa {

// The provider's profiles with a verification time, in stored order.
std::vector<CloudProfile> verifiedProfiles(std::optional<CloudProviderType> provider, const ProfilesByProvider& profiles);
// The providers with a verified profile that need no interactive sign-in (Google Drive is never
// offered), in declaration order.
std::vector<CloudProviderType> verifiedProviders(const ProfilesByProvider& profiles);
// The provider's verified default profile, else its first verified one.
std::optional<QString> defaultVerifiedProfileId(CloudProviderType provider, const ProfilesByProvider& profiles);

// A format key in upper case on a light tint of its format's colour.
class FormatChip : public QLabel {
    Q_OBJECT
public:
    explicit FormatChip(const QString& formatKey, QWidget* parent = nullptr);
    static QColor colorOf(const QString& formatKey);
};

#define FENWA_WORKFLOW_EDITOR_STATE_FIELDS(F, C, J, K) \
    F(QString, name) \
    F(BatchPipelineMode, mode, BatchPipelineMode::compressOnly) \
    F(ConversionOp, conversion, ConversionOp::csvToParquet) \
    F(bool, saveConverted, true) \
    F(bool, saveCompressed, true) \
    F(std::optional<CloudProviderType>, provider) \
    C(std::optional<QString>, profileId, clearProfileId) \
    F(QString, remotePrefix)
struct WorkflowEditorState {
    FENWA_STATE_FIELDS(WorkflowEditorState, FENWA_WORKFLOW_EDITOR_STATE_FIELDS)
    bool operator==(const WorkflowEditorState&) const = default;
};

// The editor's values and rules, without widgets.
class WorkflowEditorSession : public LocalNotifier<WorkflowEditorState> {
public:
    // Starts from the workflow's configuration (or the default one) against the profiles as they are now.
    WorkflowEditorSession(std::optional<SavedWorkflow> workflow, const ProfilesByProvider& profiles,
                          QObject* parent = nullptr);
    void setName(QString name) { publish({.name = std::move(name)}); }
    void setMode(BatchPipelineMode mode) { publish({.mode = mode}); }
    void setConversion(ConversionOp op) { publish({.conversion = op}); }
    // The provider with its default (or first) verified profile.
    void chooseProvider(CloudProviderType provider, const ProfilesByProvider& profiles);
    void setProfile(QString id) { publish({.profileId = std::move(id)}); }
    void setRemotePrefix(QString prefix) { publish({.remotePrefix = std::move(prefix)}); }
    void setSaveConverted(bool on) { publish({.saveConverted = on}); }
    void setSaveCompressed(bool on) { publish({.saveCompressed = on}); }

    bool editing() const { return original_.has_value(); }
    // A name other than blanks, a provider when the mode uploads, and a conversion the runners can run.
    bool canSave() const;
    // Why the runners cannot run the chosen conversion in the chosen mode, or none.
    std::optional<QString> conversionRefusal() const;
    // The workflow to hand back: a new one (new id, created now) or the edited one with its id and
    // creation time; the name trimmed, every value as it stands.
    SavedWorkflow result() const;

private:
    std::optional<SavedWorkflow> original_;
};

class WorkflowEditorDialog : public QDialog {
    Q_OBJECT
public:
    WorkflowEditorDialog(ProviderContainer& container, std::optional<SavedWorkflow> workflow, QWidget* parent = nullptr);
    WorkflowEditorSession& session() const { return *session_; }
    // The workflow it closed with (Save or Create), none otherwise.
    const std::optional<SavedWorkflow>& savedWorkflow() const { return result_; }
    QPushButton* saveButton() const { return save_; }
    QLineEdit* nameField() const { return name_; }
    // Closes with no value and shows the Cloud tab of Settings.
    void goToCloudSettings();

private:
    void present(const WorkflowEditorState& s);
    void rebuildBody();

    ProviderContainer& container_;
    WorkflowEditorSession* session_;
    ProfilesByProvider profiles_;
    std::optional<SavedWorkflow> result_;
    QLineEdit* name_;
    QVBoxLayout* bodyHolder_;
    QWidget* body_ = nullptr;
    QPushButton* save_;
    struct BodyKey {
        WorkflowEditorState state;
        ProfilesByProvider profiles;
        bool operator==(const BodyKey&) const = default;
    };
    std::optional<BodyKey> bodyKey_;
};

}  // namespace fenwa
