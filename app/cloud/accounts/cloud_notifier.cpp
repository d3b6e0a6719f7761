#include "cloud/accounts/cloud_notifier.h"

#include <QDir>
#include <QDirIterator>

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include "cloud/accounts/cloud_providers.h"
#include "cloud/accounts/credential_manager.h"
#include "core/errors.h"
#include "core/preferences.h"
#include "model/settings_notifiers.h"

namespace fenwa {

namespace {

// The remembered profile when it is listed, else the first default, else the first profile.
const CloudProfile* preferredProfile(const std::vector<CloudProfile>& profiles, const std::optional<QString>& rememberedId) {
    if (rememberedId)
        for (const CloudProfile& p : profiles)
            if (p.id == *rememberedId) return &p;
    for (const CloudProfile& p : profiles)
        if (p.isDefault) return &p;
    return profiles.empty() ? nullptr : &profiles.front();
}

// Publishes the provider's list under it and whether it counts as configured.
CloudState::Changes withProfiles(const CloudState& state, CloudProviderType provider, std::vector<CloudProfile> list) {
    auto byProvider = state.profilesByProvider;
    auto configured = state.configuredProviders;
    if (list.empty()) configured.erase(provider);
    else configured.insert(provider);
    byProvider[provider] = std::move(list);
    return {.configuredProviders = std::move(configured), .profilesByProvider = std::move(byProvider)};
}

}  // namespace

bool isUploadableFolderEntry(const QFileInfo& file) {
    if (file.fileName().startsWith(QLatin1Char('.'))) return false;
    return !file.filePath().contains(QLatin1String("/__MACOSX/"));
}

QStringList uploadableFolderFiles(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (isUploadableFolderEntry(it.fileInfo())) files << it.filePath();
    }
    return files;
}

void CloudNotifier::selectProvider(CloudProviderType provider) {
    const auto remembered = lastProfileIdByProvider_.find(provider);
    const CloudProfile* profile =
        preferredProfile(state().profilesOf(provider),
                         remembered == lastProfileIdByProvider_.end() ? std::nullopt : std::optional(remembered->second));
    CloudState::Changes changes{.selectedProvider = provider};
    if (profile) {
        changes.selectedProfileId = profile->id;
        changes.selectedProfileName = profile->name;
    }
    publish(changes);
    rememberLastCloudProvider(provider);
}

void CloudNotifier::setSource(const QString& path) {
    const bool isFolder = QFileInfo(path).isDir();
    const int count = isFolder ? int(uploadableFolderFiles(path).size()) : 0;
    QString name = QFileInfo(path).fileName();
    if (isFolder) name += QLatin1Char('/');
    publish({.sourcePath = path,
             .remotePath = name,
             .status = CloudUploadState::idle,
             .sourceIsFolder = isFolder,
             .fileCount = count,
             .filesDone = 0,
             .clearResult = true,
             .clearError = true});
}

void CloudNotifier::setRemotePath(const QString& remotePath) { publish({.remotePath = remotePath}); }

void CloudNotifier::clearUploadError() { publish({.status = CloudUploadState::idle, .clearError = true}); }

void CloudNotifier::resetUpload() {
    publish({.remotePath = QString(),
             .status = CloudUploadState::idle,
             .progress = 0.0,
             .clearSource = true,
             .clearResult = true,
             .clearError = true});
}

void CloudNotifier::resetAll() {
    CloudState fresh;
    fresh.configuredProviders = state().configuredProviders;
    fresh.profilesByProvider = state().profilesByProvider;
    setState(std::move(fresh));
}

void CloudNotifier::onUploadProgress(double fraction) {
    publish({.status = CloudUploadState::uploading, .progress = fraction});
}

void CloudNotifier::onUploadFileCount(int done, int count) { publish({.fileCount = count, .filesDone = done}); }

QCoro::Task<void> CloudNotifier::rememberLastCloudProvider(CloudProviderType provider) {
    try {
        auto prefs = co_await Preferences::open();
        co_await prefs->setString(prefkeys::lastCloudProvider, storageKey(provider));
    } catch (...) {
        // Not remembered; the next start selects nothing.
    }
}

CloudNotifier::~CloudNotifier() = default;

CloudState CloudNotifier::build() {
    loaded_ = std::make_unique<OnceGate>();
    initialLoad();  // not awaited: the state is there at once, the profiles follow
    return {};
}

std::shared_ptr<CredentialManager> CloudNotifier::manager() { return container().read(credentialManagerProvider); }

UploaderOptions CloudNotifier::testOptions() { return {.hostKeyPrompt = container().read(hostKeyPromptProvider)}; }

QCoro::Task<void> CloudNotifier::loaded() {
    QCoro::Task<void> waiting = loaded_->wait();
    co_await waiting;
}

QCoro::Task<void> CloudNotifier::initialLoad() {
    QPointer<CloudNotifier> self(this);
    // Resume after build() has returned, so the initial state is in place first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) co_return;
    try {
        QCoro::Task<void> loading = loadAllProfiles();
        co_await loading;
        if (!self) co_return;
        QCoro::Task<void> restoring = restoreSelection();
        co_await restoring;
    } catch (...) {
        // A failing store leaves the state as it is; the screens offer to add profiles again.
    }
    if (self) loaded_->open();
}

QCoro::Task<void> CloudNotifier::loadAllProfiles() {
    QPointer<CloudNotifier> self(this);
    const std::shared_ptr<CredentialManager> store = manager();
    std::map<CloudProviderType, std::vector<CloudProfile>> byProvider;
    std::set<CloudProviderType> configured;
    for (CloudProviderType provider : allValues<CloudProviderType>()) {
        QCoro::Task<std::vector<CloudProfile>> reading = store->loadProfiles(provider);
        std::vector<CloudProfile> list = co_await reading;
        if (!self) co_return;
        if (!list.empty()) configured.insert(provider);
        byProvider[provider] = std::move(list);
    }
    publish({.configuredProviders = std::move(configured), .profilesByProvider = std::move(byProvider)});
}

QCoro::Task<void> CloudNotifier::restoreSelection() {
    QPointer<CloudNotifier> self(this);
    try {
        QCoro::Task<std::shared_ptr<Preferences>> opening = Preferences::open();
        const std::shared_ptr<Preferences> prefs = co_await opening;
        if (!self) co_return;
        for (CloudProviderType provider : allValues<CloudProviderType>())
            if (const auto id = prefs->getString(prefkeys::lastProfilePrefix + storageKey(provider)))
                lastProfileIdByProvider_[provider] = *id;
        const auto last = prefs->getString(prefkeys::lastCloudProvider);
        if (!last) co_return;
        const auto provider = cloudProviderFromKey(*last);
        if (!provider) co_return;
        const auto remembered = lastProfileIdByProvider_.find(*provider);
        const CloudProfile* profile = preferredProfile(
            state().profilesOf(*provider),
            remembered == lastProfileIdByProvider_.end() ? std::nullopt : std::optional(remembered->second));
        if (!profile) co_return;
        publish({.selectedProvider = *provider, .selectedProfileId = profile->id, .selectedProfileName = profile->name});
    } catch (...) {
        // Nothing is selected.
    }
}

QCoro::Task<void> CloudNotifier::refreshProvider(CloudProviderType provider) {
    QPointer<CloudNotifier> self(this);
    QCoro::Task<std::vector<CloudProfile>> reading = manager()->loadProfiles(provider);
    std::vector<CloudProfile> list = co_await reading;
    if (!self) co_return;
    publish(withProfiles(state(), provider, std::move(list)));
}

QCoro::Task<void> CloudNotifier::addProfileAndRefresh(CloudProviderType provider, QString name, CredentialMap creds,
                                                      bool tested) {
    QPointer<CloudNotifier> self(this);
    QCoro::Task<CloudProfile> adding = manager()->addProfile(provider, std::move(name), std::move(creds), tested);
    co_await adding;
    if (!self) co_return;
    QCoro::Task<void> refreshing = refreshProvider(provider);
    co_await refreshing;
}

QCoro::Task<void> CloudNotifier::updateProfileAndRefresh(CloudProviderType provider, CloudProfile profile, bool tested) {
    QPointer<CloudNotifier> self(this);
    QCoro::Task<void> updating = manager()->updateProfile(provider, std::move(profile), tested);
    co_await updating;
    if (!self) co_return;
    QCoro::Task<void> refreshing = refreshProvider(provider);
    co_await refreshing;
}

QCoro::Task<void> CloudNotifier::setDefaultAndRefresh(CloudProviderType provider, QString id) {
    QPointer<CloudNotifier> self(this);
    QCoro::Task<void> setting = manager()->setDefaultProfile(provider, std::move(id));
    co_await setting;
    if (!self) co_return;
    QCoro::Task<void> refreshing = refreshProvider(provider);
    co_await refreshing;
}

QCoro::Task<void> CloudNotifier::deleteProfileAndRefresh(CloudProviderType provider, QString id) {
    QPointer<CloudNotifier> self(this);
    QCoro::Task<void> deleting = manager()->deleteProfile(provider, id);
    co_await deleting;
    if (!self) co_return;
    QCoro::Task<void> refreshing = refreshProvider(provider);
    co_await refreshing;
    if (!self) co_return;
    if (state().selectedProvider != provider || state().selectedProfileId != id) co_return;
    if (const CloudProfile* next = preferredProfile(state().profilesOf(provider), std::nullopt))
        publish({.selectedProfileId = next->id, .selectedProfileName = next->name});
}

QCoro::Task<void> CloudNotifier::disconnectProvider(CloudProviderType provider) {
    QPointer<CloudNotifier> self(this);
    QCoro::Task<void> deleting = manager()->deleteAllProfiles(provider);
    co_await deleting;
    if (!self) co_return;
    QCoro::Task<void> refreshing = refreshProvider(provider);
    co_await refreshing;
}

QCoro::Task<std::optional<QString>> CloudNotifier::testProfile(CloudProviderType provider, QString id) {
    QPointer<CloudNotifier> self(this);
    std::optional<CredentialMap> creds;
    for (const CloudProfile& p : state().profilesOf(provider))
        if (p.id == id) creds = p.creds;
    if (!creds) co_return QStringLiteral("Profile not found");
    std::shared_ptr<CloudUploader> uploader;
    try {
        uploader = uploaderForCredentials(provider, *creds, testOptions());
    } catch (...) {
        co_return stripExceptionPrefix(errorText(std::current_exception()));
    }
    std::optional<QString> failure;
    try {
        QCoro::Task<void> testing = uploader->testConnection();
        co_await testing;
        QCoro::Task<void> marking = manager()->markVerified(provider, id);
        co_await marking;
        if (self) {
            QCoro::Task<void> refreshing = refreshProvider(provider);
            co_await refreshing;
        }
    } catch (...) {
        failure = stripExceptionPrefix(errorText(std::current_exception()));
    }
    QCoro::Task<void> disposing = uploader->dispose();
    co_await disposing;
    co_return failure;
}

QCoro::Task<std::optional<QString>> CloudNotifier::testCredentials(CloudProviderType provider, CredentialMap creds) {
    QPointer<CloudNotifier> self(this);
    // The status belongs to an upload whenever one has run: a test only shows itself while idle.
    const bool showsStatus =
        state().status == CloudUploadState::idle || (state().status == CloudUploadState::testing && testsRunning_ > 0);
    if (showsStatus) {
        ++testsRunning_;
        publish({.status = CloudUploadState::testing, .clearError = true});
    }
    std::shared_ptr<CloudUploader> uploader;
    std::optional<QString> failure;
    try {
        uploader = uploaderForCredentials(provider, creds, testOptions());
        QCoro::Task<void> testing = uploader->testConnection();
        co_await testing;
    } catch (...) {
        failure = stripExceptionPrefix(errorText(std::current_exception()));
    }
    if (uploader) {
        QCoro::Task<void> disposing = uploader->dispose();
        co_await disposing;
    }
    if (self && showsStatus && --testsRunning_ == 0 && state().status == CloudUploadState::testing)
        publish({.status = CloudUploadState::idle});
    co_return failure;
}

}  // namespace fenwa
