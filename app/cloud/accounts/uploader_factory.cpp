/*
 * Turns a provider and an optional profile id into an uploader: the credential manager supplies
 * the stored fields, no result becomes the provider's own message, and a found map goes to
 * uploaderForCredentials.
 */
#include "cloud/accounts/uploader_factory.h"

#include "cloud/accounts/cloud_providers.h"
#include "cloud/accounts/credential_manager.h"
#include "core/errors.h"

namespace fenwa {

QCoro::Task<std::shared_ptr<CloudUploader>> uploaderFor(std::shared_ptr<CredentialManager> manager,
                                                        CloudProviderType provider, std::optional<QString> profileId) {
    QCoro::Task<std::optional<CredentialMap>> reading = manager->credentialsFor(provider, std::move(profileId));
    const std::optional<CredentialMap> creds = co_await reading;
    if (!creds) throw Exception(cloudProvider(provider).notConfiguredMessage);
    co_return uploaderForCredentials(provider, *creds);
}

const Provider<UploaderFactory> uploaderFactoryProvider("uploaderFactory", [](Ref& ref) -> UploaderFactory {
    std::shared_ptr<CredentialManager> manager = ref.read(credentialManagerProvider);
    // The returned function shares ownership of the manager, so the manager lives at least as long
    // as any copy of the factory.
    return [manager](CloudProviderType provider, std::optional<QString> profileId) {
        return uploaderFor(manager, provider, std::move(profileId));
    };
});

}  // namespace fenwa
