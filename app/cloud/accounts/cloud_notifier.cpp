/*
 * Keeps the published CloudState in step with the credential store and runs uploads and connection
 * tests as coroutines. build() starts a load that reads the profiles first and restores the last
 * selection from them second; later store changes go through the manager and end in
 * refreshProvider, which merges the fresh list by withProfiles. Since the state can change or the
 * notifier can go away during a co_await, run guards decide what may still publish: uploads_ and
 * sourceCounts_ are invalidated when setSource replaces the source, runs_ is only joined. Failures
 * of uploads and tests become sentences; those of store changes reach the caller.
 */
#include "cloud/accounts/cloud_notifier.h"

#include <QFileInfo>

#include <algorithm>

#include <qcoro/qcorotimer.h>

#include "cloud/accounts/cloud_providers.h"
#include "cloud/accounts/credential_manager.h"
#include "cloud/accounts/pipeline_upload.h"
#include "cloud/accounts/uploader_factory.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/preferences.h"
#include "core/worker.h"
#include "model/settings_notifiers.h"

namespace fenwa {

namespace {

// The remembered profile when it is listed, else the first default, else the first profile.
const CloudProfile* preferredProfile(const std::vector<CloudProfile>& profiles, const std::optional<QString>& rememberedId) {
    // The result points into the given list, so callers copy the id and name out before the list
    // is moved or replaced. A remembered id that is no longer listed falls through to the default:
    // with [a, b default] and c remembered, b is returned.
    if (rememberedId)
        for (const CloudProfile& p : profiles)
            if (p.id == *rememberedId) return &p;
    for (const CloudProfile& p : profiles)
        if (p.isDefault) return &p;
    return profiles.empty() ? nullptr : &profiles.front();
}

// Publishes the provider's list under it and whether it counts as configured. A selected profile
// of the provider follows the list: a new name is shown, and a profile no longer listed gives way
// to the default (else the first) profile, or to none when the list is empty.
CloudState::Changes withProfiles(const CloudState& state, CloudProviderType provider, std::vector<CloudProfile> list) {
    CloudState::Changes changes;
    if (state.selectedProvider == provider && state.selectedProfileId) {
        const auto listed = std::find_if(list.begin(), list.end(),
                                         [&](const CloudProfile& p) { return p.id == *state.selectedProfileId; });
        // No remembered id is passed, so the fallback depends on the list alone. With p2 selected
        // and [p1, p3 default] read back, p2 is not found and p3 takes over.
        const CloudProfile* selected = listed != list.end() ? &*listed : preferredProfile(list, std::nullopt);
        if (!selected) {
            changes.clearProfile = true;
        } else if (selected->id != state.selectedProfileId || selected->name != state.selectedProfileName) {
            changes.selectedProfileId = selected->id;
            changes.selectedProfileName = selected->name;
        }
    }
    auto byProvider = state.profilesByProvider;
    auto configured = state.configuredProviders;
    if (list.empty()) configured.erase(provider);
    else configured.insert(provider);
    // Moved only now: selected points into list, and the empty test above needs the contents. An
    // empty list is still stored, so the provider then has an entry here but is not in
    // configuredProviders.
    byProvider[provider] = std::move(list);
    changes.configuredProviders = std::move(configured);
    changes.profilesByProvider = std::move(byProvider);
    return changes;
}

}  // namespace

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
    // An upload under way is not stopped, but its guard goes stale, so its progress and outcome no
    // longer reach the state.
    uploads_.invalidate();
    sourceCounts_.invalidate();  // a count under way is of the source before
    const bool isFolder = QFileInfo(path).isDir();
    QString name = QFileInfo(path).fileName();
    // The slash marks a folder target: a folder photos becomes the remote path "photos/", a file
    // a.zip stays "a.zip".
    if (isFolder) name += QLatin1Char('/');
    publish({.sourcePath = path,
             .remotePath = name,
             .status = CloudUploadState::idle,
             .sourceIsFolder = isFolder,
             .fileCount = 0,
             .filesDone = 0,
             .countingFiles = isFolder,
             .clearResult = true,
             .clearError = true});
    if (!isFolder) return;
    // A QCoro task starts at the call and runs on when its Task object is destroyed, so leaving
    // this scope does not cancel the count. It is started after the publish above, which could
    // otherwise reset a count already shown.
    auto counting = countSourceFiles(path);
    (void)counting;  // publishes its own outcome; a listing failure counts 0
}

QCoro::Task<void> CloudNotifier::countSourceFiles(QString folder) {
    const RunGuard run = sourceCounts_.begin(this);
    // A large tree takes a while to list: off the main thread, the count shown once known.
    auto listing = runOnWorker([folder] { return int(uploadableFolderFiles(folder).size()); });
    int files = 0;
    try {
        files = co_await listing;
    } catch (...) {
    }
    // Both tests are needed. The guard catches the same folder chosen again, where the paths are
    // equal; the path catches resetUpload and resetAll, which clear the source without
    // invalidating sourceCounts_.
    if (!run || state().sourcePath != folder) co_return;  // another source since
    publish({.fileCount = files, .countingFiles = false});
}

void CloudNotifier::setRemotePath(const QString& remotePath) { publish({.remotePath = remotePath}); }

void CloudNotifier::clearUploadError() { publish({.status = CloudUploadState::idle, .clearError = true}); }

void CloudNotifier::resetUpload() {
    uploads_.invalidate();
    publish({.remotePath = QString(),
             .status = CloudUploadState::idle,
             .progress = 0.0,
             .clearSource = true,
             .clearResult = true,
             .clearError = true});
}

void CloudNotifier::resetAll() {
    uploads_.invalidate();
    // setState replaces the whole state, unlike publish, which merges changes. Starting from a
    // fresh one resets every field not copied here, so a field that must survive has to be added
    // to these lines.
    CloudState fresh;
    fresh.configuredProviders = state().configuredProviders;
    fresh.profilesByProvider = state().profilesByProvider;
    setState(std::move(fresh));
}

// Sets the status as well as the fraction, so a late call from a stale step would turn an idle
// state back to uploading; the callbacks in runUploadStep check their run first for that reason.
void CloudNotifier::onUploadProgress(double fraction) {
    publish({.status = CloudUploadState::uploading, .progress = fraction});
}

void CloudNotifier::onUploadFileCount(int done, int count) { publish({.fileCount = count, .filesDone = done}); }

QCoro::Task<void> CloudNotifier::runUploadStep() {
    // A copy, because the state may change at each co_await below. Source, provider and profile
    // stay those of the start; only the remote path is read later, once the uploader is ready, so
    // an edit made until then counts.
    const CloudState start = state();
    if (!start.sourcePath || !start.selectedProvider || start.status == CloudUploadState::uploading) co_return;
    const CloudProviderType provider = *start.selectedProvider;
    if (start.sourceIsFolder && !cloudProvider(provider).folderUploads) {
        publish({.status = CloudUploadState::error, .errorMessage = folderUploadRefusal(provider)});
        co_return;
    }
    const RunGuard run = uploads_.begin(this);
    // Published before the first co_await, so a second call made while the uploader is being built
    // sees uploading and returns at the check above.
    publish({.status = CloudUploadState::uploading, .progress = 0.0, .filesDone = 0, .clearResult = true, .clearError = true});
    const std::optional<QString> profileId = start.selectedProfileId;
    const QString source = *start.sourcePath;
    const bool isFolder = start.sourceIsFolder;

    const RunGuard alive = runs_.join(this);  // the bookkeeping after the upload needs only the notifier
    const RunCheck live = run.check();
    const UploaderFactory factory = container().read(uploaderFactoryProvider);
    std::shared_ptr<CloudUploader> uploader;
    std::optional<UploadResult> result;
    // The error is kept as text because co_await is not allowed inside a catch handler, and the
    // uploader still has to be disposed of afterwards.
    std::optional<QString> failure;
    try {
        auto making = factory(provider, profileId);
        uploader = co_await making;
        if (run) {  // a step made stale while its uploader was built uploads nothing
            PipelineUploadJob job{uploader, state().remotePath,
                                  [this, live](double fraction) {
                                      if (live) onUploadProgress(fraction);
                                  },
                                  [this, live](int done, int count) {
                                      if (live) onUploadFileCount(done, count);
                                  }};
            auto uploading = isFolder ? uploadFolder(std::move(job), source) : uploadFile(std::move(job), source);
            result = co_await uploading;
        }
    } catch (...) {
        failure = stripExceptionPrefix(errorText(std::current_exception()));
    }
    if (run) {
        if (result) publish({.status = CloudUploadState::done, .progress = 1.0, .result = *result});
        else if (failure) publish({.status = CloudUploadState::error, .errorMessage = *failure});
    }
    if (result && profileId && run) {
        // The upload stays done when the bookkeeping fails.
        try {
            auto marking = manager()->markVerified(provider, *profileId);
            co_await marking;
            // Tests alive, not run: a new source chosen while the mark was being stored makes run
            // stale, but the profile list is still reloaded to show the mark.
            if (alive) {
                auto refreshing = refreshProvider(provider);
                co_await refreshing;
            }
        } catch (...) {
            appLog(QStringLiteral("Cloud"),
                   QStringLiteral("Could not mark the profile verified: ") +
                       stripExceptionPrefix(errorText(std::current_exception())));
        }
    }
    // Null when the factory failed. Otherwise it is disposed of after success, failure and
    // staleness alike, using only locals of this coroutine.
    if (uploader) {
        auto disposing = uploader->dispose();
        co_await disposing;
    }
}

// Touches no member after its co_await, so unlike the other coroutines here it needs no run guard
// and may outlive the notifier.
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
    // Must exist before initialLoad is started, which opens it at the end, and before loaded() is
    // called, which dereferences it.
    loaded_ = std::make_unique<OnceGate>();
    initialLoad();  // not awaited: the state is there at once, the profiles follow
    return {};
}

std::shared_ptr<CredentialManager> CloudNotifier::manager() { return container().read(credentialManagerProvider); }

// Of the builders, only the SFTP one uses the prompt; the others ignore the options.
UploaderOptions CloudNotifier::testOptions() { return {.hostKeyPrompt = container().read(hostKeyPromptProvider)}; }

QCoro::Task<bool> CloudNotifier::loaded() { return loaded_->wait(); }

QCoro::Task<void> CloudNotifier::initialLoad() {
    const RunGuard run = runs_.join(this);
    // Resume after build() has returned, so the initial state is in place first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!run) co_return;
    try {
        QCoro::Task<void> loading = loadAllProfiles();
        co_await loading;
        if (!run) co_return;
        // Runs second because it looks for the profile in the lists loadAllProfiles has just
        // published. When the load throws, restoring is skipped too.
        QCoro::Task<void> restoring = restoreSelection();
        co_await restoring;
    } catch (...) {
        // A failing store leaves the state as it is; the screens offer to add profiles again.
    }
    // Outside the try, so waiters are released after a failed load as well.
    if (run) loaded_->open();
}

QCoro::Task<void> CloudNotifier::loadAllProfiles() {
    const RunGuard run = runs_.join(this);
    const std::shared_ptr<CredentialManager> store = manager();
    std::map<CloudProviderType, std::vector<CloudProfile>> byProvider;
    std::set<CloudProviderType> configured;
    for (CloudProviderType provider : allValues<CloudProviderType>()) {
        QCoro::Task<std::vector<CloudProfile>> reading = store->loadProfiles(provider);
        std::vector<CloudProfile> list = co_await reading;
        if (!run) co_return;
        if (!list.empty()) configured.insert(provider);
        byProvider[provider] = std::move(list);
    }
    // Published once, after all providers are read: a failure midway leaves the state untouched
    // rather than half filled.
    publish({.configuredProviders = std::move(configured), .profilesByProvider = std::move(byProvider)});
}

QCoro::Task<void> CloudNotifier::restoreSelection() {
    const RunGuard run = runs_.join(this);
    try {
        QCoro::Task<std::shared_ptr<Preferences>> opening = Preferences::open();
        const std::shared_ptr<Preferences> prefs = co_await opening;
        if (!run) co_return;
        // Done before the returns below, so selectProvider knows the remembered profiles even when
        // no last provider is stored.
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
    const RunGuard run = runs_.join(this);
    QCoro::Task<std::vector<CloudProfile>> reading = manager()->loadProfiles(provider);
    std::vector<CloudProfile> list = co_await reading;
    if (!run) co_return;
    // state() is read after the co_await, so the merge starts from the current selection, not from
    // the one when reading began.
    publish(withProfiles(state(), provider, std::move(list)));
}

QCoro::Task<void> CloudNotifier::addProfileAndRefresh(CloudProviderType provider, QString name, CredentialMap creds,
                                                      bool tested) {
    const RunGuard run = runs_.join(this);
    QCoro::Task<CloudProfile> adding = manager()->addProfile(provider, std::move(name), std::move(creds), tested);
    co_await adding;
    if (!run) co_return;
    QCoro::Task<void> refreshing = refreshProvider(provider);
    co_await refreshing;
}

QCoro::Task<void> CloudNotifier::updateProfileAndRefresh(CloudProviderType provider, CloudProfile profile, bool tested) {
    const RunGuard run = runs_.join(this);
    QCoro::Task<void> updating = manager()->updateProfile(provider, std::move(profile), tested);
    co_await updating;
    if (!run) co_return;
    QCoro::Task<void> refreshing = refreshProvider(provider);
    co_await refreshing;
}

QCoro::Task<void> CloudNotifier::setDefaultAndRefresh(CloudProviderType provider, QString id) {
    const RunGuard run = runs_.join(this);
    QCoro::Task<void> setting = manager()->setDefaultProfile(provider, std::move(id));
    co_await setting;
    if (!run) co_return;
    QCoro::Task<void> refreshing = refreshProvider(provider);
    co_await refreshing;
}

QCoro::Task<void> CloudNotifier::deleteProfileAndRefresh(CloudProviderType provider, QString id) {
    const RunGuard run = runs_.join(this);
    QCoro::Task<void> deleting = manager()->deleteProfile(provider, id);
    co_await deleting;
    // The deletion stands when the notifier has gone meanwhile; only the reload, which needs its
    // members, is dropped.
    if (!run) co_return;
    QCoro::Task<void> refreshing = refreshProvider(provider);  // moves a selection of the deleted profile
    co_await refreshing;
}

QCoro::Task<void> CloudNotifier::disconnectProvider(CloudProviderType provider) {
    const RunGuard run = runs_.join(this);
    QCoro::Task<void> deleting = manager()->deleteAllProfiles(provider);
    co_await deleting;
    if (!run) co_return;
    // An empty list read back takes the provider out of configuredProviders and clears its
    // selected profile; selectedProvider stays set.
    QCoro::Task<void> refreshing = refreshProvider(provider);
    co_await refreshing;
}

QCoro::Task<std::optional<QString>> CloudNotifier::testProfile(CloudProviderType provider, QString id) {
    const RunGuard run = runs_.join(this);
    std::optional<CredentialMap> creds;
    for (const CloudProfile& p : state().profilesOf(provider))
        if (p.id == id) creds = p.creds;
    if (!creds) co_return QStringLiteral("Profile not found");
    std::shared_ptr<CloudUploader> uploader;
    // A try of its own, since a failed build leaves no uploader to dispose of and can return at
    // once.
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
        if (run) {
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
    const RunGuard run = runs_.join(this);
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
    // The order matters: run comes first because testsRunning_ is a member, and showsStatus before
    // the decrement so that a test that never counted itself takes nothing off. The status is
    // compared last, so an upload started meanwhile keeps its own.
    if (run && showsStatus && --testsRunning_ == 0 && state().status == CloudUploadState::testing)
        publish({.status = CloudUploadState::idle});
    co_return failure;
}

}  // namespace fenwa
