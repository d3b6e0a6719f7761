#include "cloud/providers/drive/drive_settings.h"

#include "core/errors.h"
#include "model/deployment_settings.h"

namespace fenwa {

DriveSettings DriveSettings::fromDeployment() {
    const auto read = [](const char* key) {
        const std::optional<QString> value = deploymentSetting(QString::fromLatin1(key));
        if (!value) throw Exception(QStringLiteral("Google Drive is not configured for this installation."));
        return value->trimmed();
    };
    DriveSettings s;
    s.clientId = read("drive_client_id");
    s.clientSecret = read("drive_client_secret");
    s.authHost = read("drive_auth_host");
    s.tokenHost = read("drive_token_host");
    s.userInfoHost = read("drive_userinfo_host");
    s.apiHost = read("drive_api_host");
    return s;
}

}  // namespace fenwa
