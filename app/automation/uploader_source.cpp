#include "automation/uploader_source.h"

namespace fenwa {

namespace {

QString shortName(CloudProviderType provider) {
    switch (provider) {
    case CloudProviderType::s3: return QStringLiteral("S3");
    case CloudProviderType::gcs: return QStringLiteral("GCS");
    case CloudProviderType::azure: return QStringLiteral("Azure");
    case CloudProviderType::sftp: return QStringLiteral("SFTP");
    case CloudProviderType::gdrive: return QStringLiteral("Google Drive");
    }
    return {};
}

// Until stored profiles exist, no provider has credentials.
QCoro::Task<std::shared_ptr<CloudUploader>> noAccounts(CloudProviderType provider, std::optional<QString>) {
    throw Exception(shortName(provider) + QStringLiteral(" credentials not configured"));
    co_return std::shared_ptr<CloudUploader>();
}

}  // namespace

const Provider<UploaderFactory> uploaderFactoryProvider("uploaderFactory", [](Ref&) -> UploaderFactory {
    return noAccounts;
});

QCoro::Task<std::shared_ptr<CloudUploader>> uploaderForBatch(ProviderContainer& container, CloudProviderType provider,
                                                             std::optional<QString> profileId) {
    if (provider == CloudProviderType::gdrive)
        throw Exception(QStringLiteral("Google Drive requires interactive OAuth and cannot be used in batch mode. "
                                       "Use S3, GCS, Azure, or SFTP instead"));
    const UploaderFactory& factory = container.read(uploaderFactoryProvider);
    auto making = factory(provider, std::move(profileId));
    co_return co_await making;
}

QString remoteKeyFor(const QString& prefix, const QString& fileName) {
    QString p = prefix;
    while (!p.isEmpty() && p.back().isSpace()) p.chop(1);
    if (p.isEmpty()) return fileName;
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p + fileName;
}

}  // namespace fenwa
