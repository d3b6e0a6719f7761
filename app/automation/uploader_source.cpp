#include "automation/uploader_source.h"

namespace fenwa {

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
