#pragma once

#include <QString>

namespace fenwa {

// The application's registration with Google and the service addresses, from the deployment
// settings ("drive_client_id", "drive_client_secret", and the hosts "drive_auth_host",
// "drive_token_host", "drive_userinfo_host", "drive_api_host", each "host" or "host:port"). Nothing
// is built in: without them Drive is off. The client secret is never logged or shown.
struct DriveSettings {
    QString clientId;
    QString clientSecret;
    QString authHost;      // the consent page, "/o/oauth2/v2/auth"
    QString tokenHost;     // "/token"
    QString userInfoHost;  // "/oauth2/v3/userinfo"
    QString apiHost;       // "/upload/drive/v3/files", "/drive/v3/files"

    // The settings of this deployment; throws a sentence for the user when one is missing.
    static DriveSettings fromDeployment();
};

// The Drive access scope that lets the application see only the files it made.
inline constexpr char kDriveFileScope[] = "https://www.googleapis.com/auth/drive.file";

}  // namespace fenwa
