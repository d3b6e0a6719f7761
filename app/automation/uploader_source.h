#pragma once

// The uploaders of the batch and the watch folders, from uploaderFactoryProvider.

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "cloud/accounts/uploader_factory.h"
#include "cloud/cloud_uploader.h"
#include "core/providers.h"
#include "model/enums.h"

namespace fenwa {

// The uploader of the batch: a provider that needs an interactive sign-in (Google Drive) is refused.
QCoro::Task<std::shared_ptr<CloudUploader>> uploaderForBatch(ProviderContainer& container, CloudProviderType provider,
                                                             std::optional<QString> profileId);

// "<prefix>/<name>": the prefix without trailing blanks and with one "/", or the name alone.
QString remoteKeyFor(const QString& prefix, const QString& fileName);

}  // namespace fenwa
