#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "cloud/cloud_uploader.h"
#include "core/providers.h"
#include "model/enums.h"

namespace fenwa {

class CredentialManager;

// The provider's uploader from the stored profile with that id, else from its default, else from
// its first profile. Fails with the provider's "not configured" sentence when it has no profile,
// with the builder's sentence when the stored values are refused, or when the store fails a read.
// The caller owns the uploader and disposes it.
QCoro::Task<std::shared_ptr<CloudUploader>> uploaderFor(std::shared_ptr<CredentialManager> manager,
                                                        CloudProviderType provider, std::optional<QString> profileId);

// Where the uploads of the runs come from: uploaderFor over the container's credential manager.
// Tests override it with uploaders on their peers. Throws a sentence for the user when no uploader
// can be made.
using UploaderFactory =
    std::function<QCoro::Task<std::shared_ptr<CloudUploader>>(CloudProviderType provider, std::optional<QString> profileId)>;

extern const Provider<UploaderFactory> uploaderFactoryProvider;

}  // namespace fenwa
