/*
 * Reads the Drive registration and hosts from the deployment settings, treating blank text as
 * unset: a blank id or secret throws, while a blank host falls back to its default.
 */
#include "cloud/providers/drive/drive_settings.h"

#include "core/errors.h"
#include "model/deployment_settings.h"

namespace fenwa {

DriveSettings DriveSettings::fromDeployment() {
    const auto required = [](const char* key) {
        const std::optional<QString> value = deploymentSetting(QString::fromLatin1(key));
        // Trimmed before the test, so a value of only spaces counts as missing instead of reaching
        // Google as a client id.
        if (!value || value->trimmed().isEmpty())
            throw Exception(QStringLiteral("Google Drive is not configured for this installation."));
        return value->trimmed();
    };
    const auto host = [](const char* key, const char* fallback) {
        const QString value = deploymentSetting(QString::fromLatin1(key)).value_or(QString()).trimmed();
        return value.isEmpty() ? QString::fromLatin1(fallback) : value;
    };
    DriveSettings s;
    // The required values are read first; if either is missing, no settings object is returned.
    s.clientId = required("drive_client_id");
    s.clientSecret = required("drive_client_secret");
    s.authHost = host("drive_auth_host", kDriveAuthHost);
    s.tokenHost = host("drive_token_host", kDriveTokenHost);
    s.userInfoHost = host("drive_userinfo_host", kDriveUserInfoHost);
    s.apiHost = host("drive_api_host", kDriveApiHost);
    return s;
}

}  // namespace fenwa
