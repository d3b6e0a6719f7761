#include "cloud/accounts/cloud_notifier.h"

#include <QDir>
#include <QDirIterator>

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

}  // namespace fenwa
