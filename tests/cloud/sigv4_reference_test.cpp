#include "cloud/remote_path.h"
#include "cloud/providers/s3/sigv4.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace fenwa;

// Our canonical requests and Authorization values against botocore's signer, byte for byte.
TEST(SigV4Reference, MatchesIndependentSigner) {
    struct Case {
        QByteArray method;
        QString host;
        QString bucketPrefix;  // path-style bucket segment or empty
        QString key;           // null for the bucket path "/"
        QMap<QString, QString> query;
        QString storageClass;
        QString region;
    };
    const QString id = "2~x.Y-z_Q+a/b=c";  // upload ids may hold characters that need escapes
    const QList<Case> cases = {
        {"PUT", "media.s3.us-east-1.amazonaws.com", "", "photos/my file (1).jpg", {}, "", "us-east-1"},
        {"PUT", "media.s3.eu-west-3.amazonaws.com", "", "données/été ü*!'.csv", {}, "GLACIER", "eu-west-3"},
        {"POST", "127.0.0.1:9000", "bkt", "a/b/c.bin", {{"uploads", ""}}, "STANDARD_IA", "us-west-2"},
        {"PUT", "127.0.0.1:9000", "bkt", "a/b/c.bin", {{"uploadId", id}, {"partNumber", "12"}}, "", "us-west-2"},
        {"POST", "s3.eu-west-1.amazonaws.com", "dotted.bucket", "x%y#z&w", {{"uploadId", id}}, "", "eu-west-1"},
        {"DELETE", "minio", "bkt", "~tilde/+plus", {{"uploadId", id}}, "", "us-east-1"},
        {"HEAD", "media.s3.us-east-1.amazonaws.com", "", QString(), {}, "", "us-east-1"},
        {"GET", "s3.amazonaws.com", "", QString(), {}, "", "us-east-1"},
        {"GET", "media.s3.amazonaws.com", "", QString(), {{"location", ""}}, "", "us-east-1"},
    };
    QJsonArray input;
    QList<QByteArray> ours, ourPaths;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Case& c : cases) {
        QString rawPath = "/";
        if (!c.bucketPrefix.isEmpty()) rawPath += c.bucketPrefix + "/";
        if (!c.key.isNull()) rawPath += c.key;
        QByteArray path = "/";
        if (!c.bucketPrefix.isEmpty()) path += percentEncodeUnreserved(c.bucketPrefix) + "/";
        if (!c.key.isNull()) path += encodeRemotePath(c.key);
        ourPaths.append(path);
        ours.append(signS3Request({"AKIDEXAMPLE", "secret/key+value", c.region}, s3DateStamp(now), amzDate(now), c.host,
                                  c.method, path, c.storageClass, s3CanonicalQuery(c.query)));
        QJsonArray query;
        for (auto it = c.query.cbegin(); it != c.query.cend(); ++it) query.append(QJsonArray{it.key(), it.value()});
        QJsonObject headers{{"x-amz-content-sha256", "UNSIGNED-PAYLOAD"}, {"x-amz-date", amzDate(now)}};
        if (!c.storageClass.isEmpty()) headers["x-amz-storage-class"] = c.storageClass;
        input.append(QJsonObject{{"method", QString::fromLatin1(c.method)}, {"host", c.host}, {"rawPath", rawPath},
                                 {"query", query}, {"headers", headers}, {"accessKey", "AKIDEXAMPLE"},
                                 {"secretKey", "secret/key+value"}, {"region", c.region}, {"amzDate", amzDate(now)}});
    }
    const auto result = test::runProcess(test::peerPython(), {test::sourceDir() + "/tests/peers/sigv4_reference.py"},
                                         QJsonDocument(input).toJson());
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QJsonArray reference = QJsonDocument::fromJson(result.out).array();
    ASSERT_EQ(reference.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QJsonObject r = reference[i].toObject();
        EXPECT_EQ(ourPaths[i], r["path"].toString().toUtf8()) << i;
        EXPECT_EQ(ours[i], r["authorization"].toString().toUtf8()) << i << "\n" << r["canonicalRequest"].toString().toStdString();
    }
}
