#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "cloud/cloud_uploader.h"
#include "model/enums.h"

namespace fenwa {

class CredentialManager;

// The provider's uploader from the stored profile with that id, else from its default, else from
// its first profile. Fails with the provider's "not configured" sentence when it has no profile,
// with the builder's sentence when the stored values are refused, or when the store fails a read.
// The caller owns the uploader and disposes it.
QCoro::Task<std::shared_ptr<CloudUploader>> uploaderFor(std::shared_ptr<CredentialManager> manager,
                                                        CloudProviderType provider, std::optional<QString> profileId);

}  // namespace fenwa
