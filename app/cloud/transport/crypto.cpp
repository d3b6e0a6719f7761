/*
 * Wraps OpenSSL's hashing, HMAC and random generator, and Qt's hex and base64 encoders, as
 * functions from QByteArray to QByteArray.
 */
#include "cloud/transport/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "core/errors.h"

namespace fenwa::crypto {

QByteArray sha256(const QByteArray& data) {
    // SHA-256 yields 32 raw bytes; EVP_Digest is not told the buffer's size, so the two must
    // agree.
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &len,
               EVP_sha256(), nullptr);
    return out;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data) {
    QByteArray out(32, Qt::Uninitialized);
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
         size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &len);
    return out;
}

QByteArray toHexLower(const QByteArray& bytes) { return bytes.toHex(); }

QByteArray base64Url(const QByteArray& bytes) {
    // The bytes FB FF are "+/8=" in plain base64 and "-_8" here.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    // Only 1 means success; throwing keeps the uninitialised buffer from being returned as random
    // data.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw Exception(QStringLiteral("The system's random number generator failed."));
    return out;
}

}  // namespace fenwa::crypto
