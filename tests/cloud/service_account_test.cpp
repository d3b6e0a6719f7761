/*
 * Checks the JWTs made for a Google service account against the openssl command line tool, which
 * has to be installed. The fixture makes a new RSA key for each of its tests and has openssl sign
 * the same bytes again, so no key or signature is stored here. The remaining cases pass in a key
 * of the wrong form or incomplete JSON and compare error texts, whose wording differs between the
 * upload and the browse functions.
 */
#include "await.h"
#include "cloud/transport/crypto.h"
#include "cloud/transport/http_client.h"
#include "cloud/providers/gcs/service_account.h"
#include "print_qstring.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fenwa;
using namespace fenwa::test;

namespace {

class ServiceAccount : public ::testing::Test {
protected:
    void SetUp() override {
        key = dir.filePath("key.pem");
        // genpkey writes PKCS#8, the form the signing code accepts; the PKCS#1 test below has to
        // convert this key first.
        ASSERT_EQ(runProcess("openssl", {"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key}).exitCode, 0);
        pem = QString::fromUtf8(readAll(key));
    }
    // With an RSA key, dgst -sign uses PKCS#1 v1.5 padding, which has no random part. The same key
    // and input therefore give the same bytes, and the tests can compare for equality.
    QByteArray opensslSignature(const QByteArray& input) {
        writeAll(dir.filePath("input"), input);
        const auto r = runProcess("openssl", {"dgst", "-sha256", "-sign", key, dir.filePath("input")});
        return crypto::base64Url(r.out);
    }
    QTemporaryDir dir;
    QString key, pem;
};


}  // namespace

TEST_F(ServiceAccount, SignatureMatchesOpensslByteForByte) {
    const QByteArray input = "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ4In0";
    const QByteArray ours = signServiceAccountJwt(pem, input);
    EXPECT_EQ(ours, opensslSignature(input));
    // The 256 signature bytes are 85 groups of three and one byte over, so padded base64 would end
    // in two equals signs; a JWT carries none.
    EXPECT_FALSE(ours.contains('='));
    // Line breaks written as backslash-n, as in a JSON file read as text.
    QString escaped = pem;
    escaped.replace("\n", "\\n");
    EXPECT_EQ(signServiceAccountJwt(escaped, input), ours);
}

TEST_F(ServiceAccount, JwtLayout) {
    const qint64 iat = 1700000000;
    const QByteArray jwt = serviceAccountJwt("sa@p.iam.gserviceaccount.com", pem, kGcsReadWriteScope, iat, 600, KeyParseForm::upload);
    const QList<QByteArray> parts = jwt.split('.');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9");
    EXPECT_EQ(parts[0].size(), 36);
    // Comparing the whole text fixes the order of the claims as well as their values; exp is iat +
    // 600 = 1700000600.
    EXPECT_EQ(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding),
              R"({"iss":"sa@p.iam.gserviceaccount.com","scope":"https://www.googleapis.com/auth/devstorage.read_write",)"
              R"("aud":"https://oauth2.googleapis.com/token","exp":1700000600,"iat":1700000000})");
    // The signature covers the first two parts in their encoded form, joined by the dot, not the
    // JSON itself.
    EXPECT_EQ(parts[2], opensslSignature(parts[0] + "." + parts[1]));
    const QByteArray browse = serviceAccountJwt("e", pem, kGcsReadOnlyScope, iat, 3600, KeyParseForm::browse);
    EXPECT_TRUE(QByteArray::fromBase64(browse.split('.')[1], QByteArray::Base64UrlEncoding).contains(R"("exp":1700003600,"iat":1700000000)"));
}

TEST_F(ServiceAccount, RefusesKeysThatAreNotPkcs8) {
    const QString pkcs1 = dir.filePath("pkcs1.pem");
    // Without -traditional, newer openssl releases would write PKCS#8 again; the check of the
    // BEGIN line below guards against that.
    ASSERT_EQ(runProcess("openssl", {"rsa", "-in", key, "-traditional", "-out", pkcs1}).exitCode, 0);
    const QString text = QString::fromUtf8(readAll(pkcs1));
    ASSERT_TRUE(text.contains("BEGIN RSA PRIVATE KEY"));
    try {
        signServiceAccountJwt(text, "x");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith("GCS: could not parse the RSA private key — ensure the service account JSON contains a valid PKCS#8 private_key. Error: "));
    }
    try {
        signServiceAccountJwtForBrowse(text, "x");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith("GCS: Could not parse RSA private key in Service Account JSON. Error: "));
    }
}

TEST(ServiceAccountJson, InvalidOrIncompleteJsonFailsBeforeAnyRequest) {
    HttpClient client;
    client.forceClose();  // any request would fail differently
    EXPECT_EQ(failureOf(fetchServiceAccountToken(client, "not json")),
              "Exception: GCS: service account JSON is invalid — paste the full JSON file from Google Cloud Console → IAM → Service Accounts → Keys");
    EXPECT_EQ(failureOf(fetchServiceAccountToken(client, R"({"private_key":"k"})")),
              "Exception: GCS: service account JSON is missing \"client_email\"");
    EXPECT_EQ(failureOf(fetchServiceAccountToken(client, R"({"client_email":"e"})")),
              "Exception: GCS: service account JSON is missing \"private_key\"");
    // This function takes an object that is already parsed, so there is no case for invalid text.
    EXPECT_EQ(failureOf(fetchGcsBrowseToken(QJsonObject{{"private_key", "k"}})),
              "Exception: GCS: Service Account JSON is missing \"client_email\".");
}
