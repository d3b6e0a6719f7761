#pragma once

#include <QString>

namespace fenwa {

// The application's registration with Google and the service addresses, from the deployment
// settings: "drive_client_id" and "drive_client_secret", which Drive needs (without them it is off),
// and the hosts "drive_auth_host", "drive_token_host", "drive_userinfo_host" and "drive_api_host"
// (each "host" or "host:port"), which default to Google's public endpoints and are set only to
// point Drive elsewhere (tests). The client secret is never logged or shown.
struct DriveSettings {
    QString clientId;
    QString clientSecret;
    QString authHost;      // the consent page, "/o/oauth2/v2/auth"
    QString tokenHost;     // "/token"
    QString userInfoHost;  // "/oauth2/v3/userinfo"
    QString apiHost;       // "/upload/drive/v3/files", "/drive/v3/files"

    // The settings of this deployment; throws a sentence for the user when the client id or secret
    // is missing.
    static DriveSettings fromDeployment();
};

// Google's public endpoints, the hosts' defaults.
inline constexpr char kDriveAuthHost[] = "accounts.google.com";
inline constexpr char kDriveTokenHost[] = "oauth2.googleapis.com";
inline constexpr char kDriveUserInfoHost[] = "www.googleapis.com";
inline constexpr char kDriveApiHost[] = "www.googleapis.com";

// The Drive access scope that lets the application see only the files it made.
inline constexpr char kDriveFileScope[] = "https://www.googleapis.com/auth/drive.file";

}  // namespace fenwa
