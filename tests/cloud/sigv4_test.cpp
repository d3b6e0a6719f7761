#include "cloud/remote_path.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "cloud/providers/s3/sigv4.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace fenwa;

namespace {

const QString kDocKey = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
const QString kDocSecret = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
const QByteArray kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

SigV4Request docRequest(QByteArray method, QByteArray path, QByteArray query,
                        QList<std::pair<QByteArray, QByteArray>> headers, QByteArray payloadHash) {
    return {kDocKey, kDocSecret, "us-east-1", "s3", "20130524", "20130524T000000Z", method, path, query, headers, payloadHash};
}

}  // namespace

// The worked examples of the provider's documentation, byte for byte.
TEST(SigV4, DocumentationExamples) {
    const auto get = signV4(docRequest("GET", "/test.txt", "",
                                       {{"Host", "examplebucket.s3.amazonaws.com"}, {"Range", "bytes=0-9"},
                                        {"x-amz-content-sha256", kEmptyHash}, {"x-amz-date", "20130524T000000Z"}},
                                       kEmptyHash));
    EXPECT_EQ(get.canonicalRequest,
              "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\nx-amz-content-sha256:" + kEmptyHash +
                  "\nx-amz-date:20130524T000000Z\n\nhost;range;x-amz-content-sha256;x-amz-date\n" + kEmptyHash);
    EXPECT_EQ(get.authorization,
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
              "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
              "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");

    const QByteArray putHash = "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072";
    const auto put = signV4(docRequest("PUT", encodeRemotePath("/test$file.text"), "",
                                       {{"Host", "examplebucket.s3.amazonaws.com"}, {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
                                        {"x-amz-date", "20130524T000000Z"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
                                        {"x-amz-content-sha256", putHash}},
                                       putHash));
    EXPECT_TRUE(put.canonicalRequest.startsWith("PUT\n/test%24file.text\n\ndate:Fri, 24 May 2013 00:00:00 GMT\n"));
    EXPECT_EQ(put.signature, "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");

    const auto lifecycle = signV4(docRequest("GET", "/", "lifecycle=",
                                             {{"Host", "examplebucket.s3.amazonaws.com"}, {"x-amz-date", "20130524T000000Z"},
                                              {"x-amz-content-sha256", kEmptyHash}},
                                             kEmptyHash));
    EXPECT_EQ(lifecycle.signature, "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543");

    const QByteArray listQuery = s3CanonicalQuery({{"prefix", "J"}, {"max-keys", "2"}});
    EXPECT_EQ(listQuery, "max-keys=2&prefix=J");
    const auto list = signV4(docRequest("GET", "/", listQuery,
                                        {{"Host", "examplebucket.s3.amazonaws.com"}, {"x-amz-date", "20130524T000000Z"},
                                         {"x-amz-content-sha256", kEmptyHash}},
                                        kEmptyHash));
    EXPECT_EQ(list.signature, "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");

    // The signing-key derivation example.
    EXPECT_EQ(deriveSigV4Key("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", "20120215", "us-east-1", "iam").toHex(),
              "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
}

TEST(SigV4, TimeFormatsAreUtc) {
    // 23:59:59 on the last day of a month, two hours east of UTC.
    const QDateTime local(QDate(2024, 1, 31), QTime(23, 59, 59), QTimeZone(7200));
    EXPECT_EQ(s3DateStamp(local), "20240131");
    EXPECT_EQ(amzDate(local), "20240131T215959Z");
    const QDateTime west(QDate(2024, 2, 29), QTime(23, 59, 59), QTimeZone(-3600));
    EXPECT_EQ(s3DateStamp(west), "20240301");
    EXPECT_EQ(amzDate(west), "20240301T005959Z");
}

TEST(SigV4, S3HeadersAndStorageClass) {
    const S3SigningKeyInfo key{kDocKey, kDocSecret, "eu-west-1"};
    const QByteArray standard = signS3Request(key, "20240101", "20240101T000000Z", "h", "PUT", "/k");
    EXPECT_TRUE(standard.contains("SignedHeaders=host;x-amz-content-sha256;x-amz-date, "));
    const QByteArray glacier = signS3Request(key, "20240101", "20240101T000000Z", "h", "PUT", "/k", "GLACIER");
    EXPECT_TRUE(glacier.contains("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-storage-class, "));
    // The browser always signs for us-east-1.
    const QByteArray listed = signS3ListRequest(kDocKey, "20240101", "20240101T000000Z", "s3.amazonaws.com", "", kDocSecret);
    EXPECT_TRUE(listed.contains("/20240101/us-east-1/s3/aws4_request"));
    EXPECT_EQ(deriveS3ListSigningKey(kDocSecret, "20240101"), deriveS3SigningKey({kDocKey, kDocSecret, "us-east-1"}, "20240101"));
}

TEST(RemotePath, EncodesPerSegmentAndRefusesDotSegments) {
    EXPECT_EQ(encodeRemotePath("a b/(c)/é~-_.x"), "a%20b/%28c%29/%C3%A9~-_.x");
    EXPECT_EQ(encodeRemotePath("dir/file+1=2&3?.csv"), "dir/file%2B1%3D2%263%3F.csv");
    for (const char* bad : {".", "..", "a/../b", "a/./b", "a/.."}) EXPECT_THROW(encodeRemotePath(bad), Exception) << bad;
    EXPECT_EQ(encodeRemotePath("a/.../b"), "a/.../b");
    EXPECT_EQ(percentEncodeComponent("a/b c!*'()~"), "a%2Fb%20c!*'()~");
}

TEST(S3Addressing, HostsAndPaths) {
    const CredentialMap base{{"accessKey", "AK"}, {"secretKey", "SK"}, {"region", "eu-central-1"}, {"bucket", "media"}};
    auto vhost = S3Uploader::fromCredentials(base);
    EXPECT_EQ(vhost->s3Host(), "media.s3.eu-central-1.amazonaws.com");
    EXPECT_EQ(vhost->s3ObjectPath("in/a b.csv"), "/in/a%20b.csv");
    EXPECT_EQ(vhost->s3BucketPath(), "/");

    CredentialMap dotted = base;
    dotted["bucket"] = "my.dotted.bucket";
    auto d = S3Uploader::fromCredentials(dotted);
    EXPECT_EQ(d->s3Host(), "s3.eu-central-1.amazonaws.com");
    EXPECT_EQ(d->s3ObjectPath("k"), "/my.dotted.bucket/k");
    EXPECT_EQ(d->s3BucketPath(), "/my.dotted.bucket/");

    CredentialMap custom = base;
    custom["endpoint"] = " https://minio.local:9000/ ";
    auto c = S3Uploader::fromCredentials(custom);
    EXPECT_EQ(*c->config().endpoint, "minio.local:9000");
    EXPECT_EQ(c->s3Host(), "minio.local:9000");
    EXPECT_EQ(c->s3ObjectPath("x/y"), "/media/x/y");
    custom["endpoint"] = "minio.local:443";
    EXPECT_EQ(S3Uploader::fromCredentials(custom)->s3Host(), "minio.local");
}

TEST(S3Credentials, BuilderRules) {
    auto pasted = S3Uploader::fromCredentials({{"accessKey", " AKID , SECRET "}, {"region", "us-east-1"}, {"bucket", "b-1"}});
    EXPECT_EQ(pasted->config().accessKey, "AKID");
    EXPECT_EQ(pasted->config().secretKey, "SECRET");
    EXPECT_EQ(pasted->config().storageClass, "STANDARD");
    auto kept = S3Uploader::fromCredentials({{"accessKey", "AKID,OTHER"}, {"secretKey", "REAL"}, {"region", "us-east-1"}, {"bucket", "b-1"}});
    EXPECT_EQ(kept->config().accessKey, "AKID");
    EXPECT_EQ(kept->config().secretKey, "REAL");

    struct Case {
        CredentialMap map;
        QString message;
    } cases[] = {
        {{{"secretKey", "s"}, {"region", "r"}, {"bucket", "b"}}, "S3: Access Key is required"},
        {{{"accessKey", "a"}, {"region", "r"}, {"bucket", "b"}}, "S3: Secret Key is required"},
        {{{"accessKey", "a"}, {"secretKey", "s"}, {"bucket", "b"}}, "S3: Region is required (e.g. us-east-1)"},
        {{{"accessKey", "a"}, {"secretKey", "s"}, {"region", "r"}}, "S3: Bucket name is required"},
        {{{"accessKey", "a"}, {"secretKey", "s"}, {"region", "us-east-1"}, {"bucket", "evil.com/x?"}},
         "S3: Bucket name \"evil.com/x?\" is invalid — use 3–63 lowercase letters, digits, dots and hyphens"},
        {{{"accessKey", "a"}, {"secretKey", "s"}, {"region", "us-east-1.evil.com#"}, {"bucket", "bkt"}},
         "S3: Region \"us-east-1.evil.com#\" is invalid (e.g. us-east-1)"},
        {{{"accessKey", "a"}, {"secretKey", "s"}, {"region", "r"}, {"bucket", "bkt"}, {"endpoint", "host/path@x"}},
         "S3: Endpoint \"host/path@x\" is invalid — enter a host name with an optional port"},
    };
    for (const auto& c : cases) {
        try {
            S3Uploader::fromCredentials(c.map);
            ADD_FAILURE() << c.message.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

// Times are milliseconds after a fixed local instant; unless a case says otherwise the server is
// 1.3 to 1.6 s ahead.
TEST(S3LostInitiations, UploadsAreALostInitiationsWhenOneOffsetAloneExplainsThem) {
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    const auto at = [&](qint64 ms) { return t0.addMSecs(ms); };
    const auto upload = [&](const char* id, qint64 serverMs) { return S3Uploader::PendingUpload{id, at(serverMs)}; };
    // Lost initiations sent at 0, 1000 and 3000 (each 10 ms on its way); this client's own at 5000.
    const QList<S3Uploader::Sending> one{{at(0), at(10)}};
    const QList<S3Uploader::Sending> three{{at(0), at(10)}, {at(1000), at(1010)}, {at(3000), at(3010)}};
    struct Case {
        const char* name;
        QList<S3Uploader::Sending> lost;
        QList<S3Uploader::PendingUpload> listed;
        QStringList made, unclear;
        std::pair<qint64, qint64> skew{1300, 1600};
    };
    const Case cases[] = {
        {"the lost one's upload", one, {upload("lost", 1500), upload("own", 6500)}, {"lost"}, {}},
        {"another client's, well before", one, {upload("theirs", 500), upload("lost", 1500)}, {"lost"}, {}},
        {"another client's, too close to tell", one, {upload("theirs", 1350), upload("lost", 1500)}, {}, {"theirs", "lost"}},
        {"another client's alone, the lost one never reached the server", one, {upload("theirs", 900)}, {}, {}},
        {"three lost, each made one", three, {upload("a", 1500), upload("b", 2500), upload("c", 4500)}, {"a", "b", "c"}, {}},
        // Either time holds b; only one offset explains both initiations.
        {"overlapping times", {{at(0), at(10)}, {at(200), at(210)}}, {upload("a", 1350), upload("b", 1550)}, {"a", "b"}, {}},
        {"nothing listed", three, {}, {}, {}},
        // Every answer lost, so only the Date header bounds the offset (here to 3 s, server 900 ms ahead).
        {"a wide offset, one value of which explains all three", three,
         {upload("a", 905), upload("b", 1905), upload("c", 3905)}, {"a", "b", "c"}, {}, {-1000, 2000}},
        {"two uploads within one initiation's time", one, {upload("x", 1500), upload("y", 1520)}, {}, {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LostInitiationUploads found = uploadsOfLostInitiations(c.lost, c.skew, c.listed, QStringLiteral("own"));
        EXPECT_EQ(found.made, c.made);
        EXPECT_EQ(found.unclear, c.unclear);
    }
}

TEST(S3PartSize, GrowsByWholeMebibytesToStayWithinTenThousandParts) {
    EXPECT_EQ(s3PartSize(104857600), 8388608);
    EXPECT_EQ(s3PartSize(8388608LL * 10000), 8388608);
    EXPECT_EQ(s3PartSize(8388608LL * 10000 + 1), 9 * 1048576);
    const qint64 limit = 107374182400LL;
    const qint64 part = s3PartSize(limit);
    EXPECT_EQ(part % 1048576, 0);
    EXPECT_LE((limit + part - 1) / part, 10000);
    EXPECT_GT((limit + part - 1048576 - 1) / (part - 1048576), 10000);
}

