#pragma once

#include "cloud/transport/http_client.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

namespace fenwa {

inline constexpr char kGoogleTokenUrl[] = "https://oauth2.googleapis.com/token";
inline constexpr char kGcsReadWriteScope[] = "https://www.googleapis.com/auth/devstorage.read_write";
inline constexpr char kGcsReadOnlyScope[] = "https://www.googleapis.com/auth/devstorage.read_only";

enum class KeyParseForm { upload, browse };

// RS256 over the signing input with the PKCS#8 key of a service account; base64url without "=".
QByteArray signServiceAccountJwt(const QString& privateKey, const QByteArray& signingInput);
QByteArray signServiceAccountJwtForBrowse(const QString& privateKey, const QByteArray& signingInput);

// The JWT of the bearer grant: header.claims.signature.
QByteArray serviceAccountJwt(const QString& clientEmail, const QString& privateKey, const char* scope,
                             qint64 issuedAt, int lifetimeSeconds, KeyParseForm form);

// A read-write token for uploads and tests, sent through the uploader's client.
QCoro::Task<QString> fetchServiceAccountToken(HttpClient& client, QString serviceAccountJson);
// A read-only token for the bucket browser, with a client of its own.
QCoro::Task<QString> fetchGcsBrowseToken(QJsonObject serviceAccount);

}  // namespace fenwa
