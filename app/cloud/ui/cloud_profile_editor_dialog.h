#pragma once

// Adds a profile to a provider or edits one: name, credential inputs, setup guide, Drive sign-in,
// connection test and save, all through the cloud state.

#include <QDialog>
#include <QMap>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

#include "cloud/accounts/cloud_profile.h"
#include "cloud/ui/profile_editor_session.h"
#include "model/enums.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QBoxLayout;
class QVariantAnimation;

namespace fenwa {

class Box;
class BusySpinner;
class ProviderContainer;
class ProviderSetupGuide;

class CloudProfileEditorDialog : public QDialog {
public:
    CloudProfileEditorDialog(ProviderContainer& container, CloudProviderType provider,
                             std::optional<CloudProfile> profile, QWidget* parent = nullptr);

    ProfileEditorSession& session() { return *session_; }
    // The current text of every credential input.
    const CredentialMap& values() const { return values_; }
    QLineEdit* nameInput() const { return name_; }
    // The input of a key, when it is a text input now.
    QWidget* inputFor(const QString& key) const { return inputs_.value(key); }

    void done(int result) override;

private:
    QWidget* form(CloudProviderType provider, const std::optional<CloudProfile>& profile);
    Box actions();
    void rebuildFields();
    void present(const ProfileEditorState& state);
    // True when the input's text changed.
    bool setValue(const QString& key, const QString& text);
    void refreshBrowseButtons();
    QCoro::Task<void> runBrowse(QString key);

    ProviderContainer& container_;
    ProfileEditorSession* session_ = nullptr;
    ProfileEditorState shown_;
    CredentialMap values_;
    QMap<QString, QPointer<QWidget>> inputs_;
    QMap<QString, QPointer<QPushButton>> browseButtons_;
    QMap<QString, QPointer<BusySpinner>> browseSpinners_;
    bool editing_ = false;
    QLineEdit* name_ = nullptr;
    QPushButton* guideToggle_ = nullptr;
    QWidget* guideArea_ = nullptr;
    QVariantAnimation* guideAnim_ = nullptr;
    QWidget* driveCard_ = nullptr;
    QBoxLayout* fieldsLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* resultBox_ = nullptr;
    QLabel* resultText_ = nullptr;
    QLabel* resultIcon_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

// The lock icon and the sentence on where credentials are kept.
QWidget* keychainNoticeBox();

// Opens the editor modally over `parent` and completes when it closes.
QCoro::Task<void> showCloudProfileEditor(QWidget* parent, ProviderContainer& container, CloudProviderType provider,
                                         std::optional<CloudProfile> profile);

}  // namespace fenwa
