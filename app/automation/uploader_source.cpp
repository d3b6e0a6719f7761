#include "automation/uploader_source.h"

#include "cloud/accounts/cloud_providers.h"
#include "core/errors.h"

namespace fenwa {

QCoro::Task<std::shared_ptr<CloudUploader>> uploaderForBatch(ProviderContainer& container, CloudProviderType provider,
                                                             std::optional<QString> profileId) {
    if (const auto& signIn = cloudProvider(provider).signIn) throw Exception(signIn->unattendedRefusal);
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
