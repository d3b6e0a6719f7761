#pragma once

#include <QByteArray>

namespace fenwa::crypto {

QByteArray sha256(const QByteArray& data);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
QByteArray toHexLower(const QByteArray& bytes);
// URL-safe base64 (RFC 4648) with every "=" removed.
QByteArray base64Url(const QByteArray& bytes);
// `count` bytes from the operating system's cryptographically secure generator; throws when it fails.
QByteArray randomBytes(int count);

}  // namespace fenwa::crypto
