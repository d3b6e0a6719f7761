#include "cloud/ui/profile_editor_session.h"

#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "cloud/providers/azure/azure_blob_uploader.h"
#include "cloud/providers/drive/drive_sign_in.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/providers/s3/s3_browse.h"
#include "cloud/ui/credential_inputs.h"
#include "core/platform/platform_clients.h"
#include "core/errors.h"

namespace fenwa {

namespace {

const QString kPassed = QStringLiteral("✓");

QString failureText(const std::exception_ptr& error) { return QStringLiteral("✗ ") + stripExceptionPrefix(errorText(error)); }

const QStringList kDriveKeys{QStringLiteral("accessToken"), QStringLiteral("refreshToken"), QStringLiteral("expiresAt"),
                             QStringLiteral("email")};

}  // namespace

QStringList missingRequiredFields(const std::vector<CredentialField>& fields, const CredentialMap& values) {
    QStringList missing;
    for (const CredentialField& field : fields)
        if (field.required && values.value(field.key).trimmed().isEmpty()) missing << field.label;
    return missing;
}

std::optional<QString> saveRefusal(CloudProviderType provider, const QString& name, bool driveConnected,
                                   const QStringList& missing) {
    if (name.trimmed().isEmpty()) return QStringLiteral("Profile name is required.");
    if (provider == CloudProviderType::gdrive && !driveConnected)
        return QStringLiteral("Connect your Google Drive account first.");
    if (!missing.isEmpty()) return QStringLiteral("Required: ") + missing.join(QStringLiteral(", "));
    return std::nullopt;
}

CredentialMap initialFieldValues(const std::vector<CredentialField>& fields, const std::optional<CloudProfile>& profile) {
    CredentialMap values;
    for (const CredentialField& field : fields) {
        const QString stored = profile ? profile->creds.value(field.key) : QString();
        if (!stored.isEmpty()) values[field.key] = stored;
        else if (field.options && !field.options->isEmpty()) values[field.key] = field.options->first();
        else values[field.key] = QString();
    }
    return values;
}

std::optional<QString> bareEndpoint(const QString& endpoint) {
    QString e = endpoint.trimmed();
    if (e.isEmpty()) return std::nullopt;
    if (e.startsWith(u"http://")) e = e.mid(7);
    else if (e.startsWith(u"https://")) e = e.mid(8);
    if (e.endsWith(u'/')) e.chop(1);
    return e;
}

ProfileEditorSession::ProfileEditorSession(ProviderContainer& container, CloudProviderType provider,
                                           std::optional<CloudProfile> profile, QObject* parent)
    : LocalNotifier({}, parent), container_(container), provider_(provider), profile_(std::move(profile)),
      fields_(credentialFieldsFor(provider)) {
    if (provider_ == CloudProviderType::gdrive && profile_) {
        update([this](ProfileEditorState& s) {
            for (const QString& key : kDriveKeys) s.driveTokens[key] = profile_->creds.value(key);
        });
    }
}

CredentialMap ProfileEditorSession::collectCredentials(const CredentialMap& inputs) const {
    CredentialMap creds;
    for (auto it = inputs.begin(); it != inputs.end(); ++it) creds[it.key()] = it.value().trimmed();
    if (provider_ == CloudProviderType::gdrive)
        for (auto it = state().driveTokens.begin(); it != state().driveTokens.end(); ++it) creds[it.key()] = it.value();
    return creds;
}

void ProfileEditorSession::toggleGuide() {
    update([](ProfileEditorState& s) { s.showGuide = !s.showGuide; });
}

void ProfileEditorSession::changeSecret(const QString& key) {
    credentialsEdited();
    update([&](ProfileEditorState& s) { s.changingSecrets.insert(key); });
}

void ProfileEditorSession::credentialsEdited() {
    if (state().testResult.startsWith(kPassed)) update([](ProfileEditorState& s) { s.testResult.clear(); });
}

QCoro::Task<void> ProfileEditorSession::test(CredentialMap inputs) {
    const QStringList missing = missingRequiredFields(fields_, inputs);
    if (!missing.isEmpty()) {
        update([&](ProfileEditorState& s) {
            s.testResult = QStringLiteral("✗ Fill in required fields first: ") + missing.join(QStringLiteral(", "));
        });
        co_return;
    }
    const RunGuard run = runs_.join(this);
    update([](ProfileEditorState& s) {
        s.phase = FormPhase::testing;
        s.testResult.clear();
        s.errorText.clear();
    });
    QCoro::Task<std::optional<QString>> testing =
        container_.notifier(cloudNotifierProvider).testCredentials(provider_, collectCredentials(inputs));
    const std::optional<QString> failure = co_await testing;
    if (!run) co_return;
    update([&](ProfileEditorState& s) {
        if (s.phase == FormPhase::testing) s.phase = FormPhase::idle;
        s.testResult = failure ? QStringLiteral("✗ ") + *failure : QStringLiteral("✓ Connection successful");
    });
}

QCoro::Task<void> ProfileEditorSession::save(QString name, CredentialMap inputs) {
    if (const auto refusal = saveRefusal(provider_, name, driveConnected(), missingRequiredFields(fields_, inputs))) {
        update([&](ProfileEditorState& s) { s.errorText = *refusal; });
        co_return;
    }
    const RunGuard run = runs_.join(this);
    const bool tested = state().testResult.startsWith(kPassed);
    update([](ProfileEditorState& s) {
        s.phase = FormPhase::saving;
        s.errorText.clear();
    });
    const CredentialMap creds = collectCredentials(inputs);
    std::exception_ptr failure;
    try {
        CloudNotifier& cloud = container_.notifier(cloudNotifierProvider);
        if (profile_) {
            CloudProfile edited = profile_->copyWith({.name = name.trimmed(), .creds = creds});
            QCoro::Task<void> saving = cloud.updateProfileAndRefresh(provider_, std::move(edited), tested);
            co_await saving;
        } else {
            QCoro::Task<void> saving = cloud.addProfileAndRefresh(provider_, name.trimmed(), creds, tested);
            co_await saving;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run) co_return;
    update([&](ProfileEditorState& s) {
        if (failure) {
            s.phase = FormPhase::idle;
            s.errorText = stripExceptionPrefix(errorText(failure));
        } else {
            s.closed = true;
        }
    });
}

QCoro::Task<void> ProfileEditorSession::browse(QString key, CredentialMap inputs,
                                               std::function<QCoro::Task<std::optional<QString>>(QStringList, QString)> pick,
                                               std::function<void(QString, QString)> apply) {
    const std::optional<BrowseTarget> target = browseTargetFor(provider_, key);
    if (!target) co_return;
    const auto value = [&](const char* k) { return inputs.value(QString::fromLatin1(k)).trimmed(); };
    const std::optional<QString> endpoint =
        provider_ == CloudProviderType::s3 ? bareEndpoint(value("endpoint")) : std::nullopt;
    const RunGuard run = runs_.join(this);
    update([](ProfileEditorState& s) {
        s.browsing = true;
        s.testResult.clear();
    });
    QStringList names;
    std::exception_ptr failure;
    try {
        if (provider_ == CloudProviderType::s3) {
            QCoro::Task<QStringList> listing = listS3Buckets(value("accessKey"), endpoint, value("secretKey"));
            names = co_await listing;
        } else if (provider_ == CloudProviderType::gcs) {
            QCoro::Task<QStringList> listing = listGcsBuckets(value("serviceAccountJson"));
            names = co_await listing;
        } else {
            QCoro::Task<QStringList> listing = listAzureContainers(value("account"), value("sasToken"));
            names = co_await listing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run) co_return;
    update([&](ProfileEditorState& s) {
        s.browsing = false;
        if (failure) s.testResult = failureText(failure);
        else if (names.isEmpty()) s.testResult = target->nothingFound;
    });
    if (failure || names.isEmpty()) co_return;
    QCoro::Task<std::optional<QString>> picking = pick(names, target->noun);
    const std::optional<QString> chosen = co_await picking;
    if (!run || !chosen) co_return;
    apply(key, *chosen);
    if (provider_ != CloudProviderType::s3 || endpoint) co_return;
    QCoro::Task<QString> detecting = detectS3BucketRegion(value("accessKey"), *chosen, value("secretKey"));
    const QString region = co_await detecting;
    if (run) apply(QStringLiteral("region"), region);
}

QCoro::Task<void> ProfileEditorSession::connectDrive() {
    const RunGuard run = runs_.join(this);
    update([](ProfileEditorState& s) {
        s.connectingDrive = true;
        s.testResult.clear();
    });
    CredentialMap tokens;
    std::exception_ptr failure;
    try {
        QCoro::Task<CredentialMap> connecting = connectGoogleDrive(urlLauncher(container_));
        tokens = co_await connecting;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run) co_return;
    update([&](ProfileEditorState& s) {
        s.connectingDrive = false;
        if (failure) s.testResult = failureText(failure);
        else s.driveTokens = tokens;
    });
}

}  // namespace fenwa
