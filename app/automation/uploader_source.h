#pragma once

// Where the runs get their uploaders: the uploader of a provider with a stored profile (or the
// provider's default profile when none is named). Tests override it with uploaders on their peers.

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_uploader.h"
#include "core/providers.h"
#include "model/enums.h"

namespace fenwa {

// Throws a sentence for the user when no uploader can be made.
using UploaderFactory =
    std::function<QCoro::Task<std::shared_ptr<CloudUploader>>(CloudProviderType provider, std::optional<QString> profileId)>;

extern const Provider<UploaderFactory> uploaderFactoryProvider;

// The uploader of the batch: Google Drive needs an interactive sign-in and is refused.
QCoro::Task<std::shared_ptr<CloudUploader>> uploaderForBatch(ProviderContainer& container, CloudProviderType provider,
                                                             std::optional<QString> profileId);

// "<prefix>/<name>": the prefix without trailing blanks and with one "/", or the name alone.
QString remoteKeyFor(const QString& prefix, const QString& fileName);

}  // namespace fenwa
