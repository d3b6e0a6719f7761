#pragma once

// The profile editor's own state and its actions: connection test, browse, Drive sign-in, save.
// Every answer that arrives after the dialog went away is dropped.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "cloud/accounts/cloud_profile.h"
#include "cloud/accounts/credential_field.h"
#include "cloud/credential_map.h"
#include "core/local_notifier.h"
#include "core/run_guard.h"
#include "core/state_fields.h"
#include "model/enums.h"

namespace fenwa {

class ProviderContainer;

#define FENWA_PROFILE_EDITOR_STATE_FIELDS(F, C, J, K) \
    F(FormPhase, phase, FormPhase::idle) \
    F(std::set<QString>, changingSecrets) /* stored secrets the user chose to re-enter */ \
    F(bool, showGuide, false) \
    F(bool, browsing, false) \
    F(bool, connectingDrive, false) \
    C(QString, testResult, clearTestResult) /* "✓ …" or "✗ …", shown in the result box */ \
    C(QString, errorText, clearErrorText)   /* under "Test connection" */ \
    F(CredentialMap, driveTokens) \
    F(bool, closed, false) /* saved: the dialog closes */
struct ProfileEditorState {
    FENWA_STATE_FIELDS(ProfileEditorState, FENWA_PROFILE_EDITOR_STATE_FIELDS)
    bool operator==(const ProfileEditorState&) const = default;
};

// Labels of required fields whose value, trimmed, is empty, in field order.
QStringList missingRequiredFields(const std::vector<CredentialField>& fields, const CredentialMap& values);
// Why a save cannot start, checked in order: the name, the browser sign-in (Drive), the required
// fields.
std::optional<QString> saveRefusal(CloudProviderType provider, const QString& name, bool driveConnected,
                                   const QStringList& missing);
// The first value of each input: the stored one, else the first option, else "".
CredentialMap initialFieldValues(const std::vector<CredentialField>& fields, const std::optional<CloudProfile>& profile);
// Why a field's value cannot be used, shown under the field (the provider table's check, such as
// an S3 endpoint written with "http://"). None for a usable value.
std::optional<QString> fieldProblem(CloudProviderType provider, const QString& key, const QString& value);
// The first field problem of the values, in field order.
std::optional<QString> firstFieldProblem(CloudProviderType provider, const std::vector<CredentialField>& fields,
                                         const CredentialMap& values);

class ProfileEditorSession : public LocalNotifier<ProfileEditorState> {
public:
    ProfileEditorSession(ProviderContainer& container, CloudProviderType provider, std::optional<CloudProfile> profile,
                         QObject* parent);

    CloudProviderType provider() const { return provider_; }
    const std::optional<CloudProfile>& profile() const { return profile_; }
    const std::vector<CredentialField>& fields() const { return fields_; }
    bool editing() const { return profile_.has_value(); }
    // The provider signs in through the browser and its sign-in values name an account.
    bool driveConnected() const;

    // The inputs' values, trimmed, with the Drive tokens on top.
    CredentialMap collectCredentials(const CredentialMap& inputs) const;

    void toggleGuide();
    void changeSecret(const QString& key);
    // A credential input changed: a passed test no longer speaks for the values.
    void credentialsEdited();

    QCoro::Task<void> test(CredentialMap inputs);
    QCoro::Task<void> save(QString name, CredentialMap inputs);
    // Lists what the credentials reach; `pick` chooses one of the names (none when cancelled),
    // `apply` sets an input's text and tells whether that changed it (a change clears a passed
    // test, as the user's own edits do). S3 without an endpoint then asks for the bucket's region.
    QCoro::Task<void> browse(QString key, CredentialMap inputs,
                             std::function<QCoro::Task<std::optional<QString>>(QStringList, QString)> pick,
                             std::function<bool(QString, QString)> apply);
    QCoro::Task<void> connectDrive();
    // The dialog closed: answers still on their way are dropped.
    void end() { runs_.invalidate(); }

private:
    ProviderContainer& container_;
    CloudProviderType provider_;
    std::optional<CloudProfile> profile_;
    std::vector<CredentialField> fields_;
    RunCounter runs_;
};

}  // namespace fenwa
