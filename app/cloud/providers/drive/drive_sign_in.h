#pragma once

#include "cloud/credential_map.h"
#include "cloud/providers/drive/drive_settings.h"
#include "cloud/providers/drive/oauth_loopback_server.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace fenwa {

class UrlLauncher;

// A stored access token is used while it has more than this left.
inline constexpr qint64 kDriveTokenMarginMs = 60000;

// PKCE (S256): the verifier is 32 random bytes in base64url without "=" (43 characters).
struct PkcePair {
    QString verifier;
    QString challenge;
};
PkcePair makePkcePair();
QString pkceChallenge(const QString& verifier);

// The consent page's address for this sign-in.
QUrl driveAuthorizationUrl(const DriveSettings& settings, const QString& redirectUri, const QString& challenge,
                           const QString& state);

// Signs in through the user's browser and returns the sign-in values "accessToken",
// "refreshToken", "expiresAt" (ms since the epoch, decimal) and "email". Without settings it
// uses the deployment's.
QCoro::Task<CredentialMap> connectGoogleDrive(UrlLauncher& launcher);
QCoro::Task<CredentialMap> connectGoogleDrive(UrlLauncher& launcher, DriveSettings settings,
                                              std::chrono::milliseconds wait = kDriveSignInWait);

// Trades the authorization code for tokens and looks up the account's e-mail.
QCoro::Task<CredentialMap> exchangeDriveAuthCode(DriveSettings settings, QString code, QString redirectUri,
                                                 QString verifier);
// A valid access token for the credentials; a token about to expire is renewed and the new one is
// written into `creds` (the caller's copy; the stored profile is not changed).
QCoro::Task<QString> driveAccessToken(std::shared_ptr<CredentialMap> creds);
// {"accessToken", "expiresAt"} for the refresh token.
QCoro::Task<CredentialMap> refreshDriveToken(DriveSettings settings, QString refreshToken);

}  // namespace fenwa
