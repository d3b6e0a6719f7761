// Listings, region detection, SAS expiry and multipart abort against the providers' peers.
#include "await.h"
#include "cloud/providers/azure/azure_blob_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/providers/s3/s3_browse.h"
#include "cloud/providers/s3/s3_policy.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "cloud/transport/http_client.h"
#include "print_qstring.h"
#include "provider_peers.h"
#include "upload_runs.h"
#include "core/json.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fenwa;
using namespace fenwa::test;

namespace {


// Drives S3, Azure and GCS browsing, and the abort of a failed S3 multipart upload, against shared
// peers whose proxy can inject faults and logs the requests it sees. The peers outlive a single
// test, so a test that depends on faults or on the log resets the proxy first. runTask gives a
// task's value, while failureOf turns its failure into text to compare; the checks then look at
// that outcome, the log or both. The S3 credentials come from the peer's own uploader through
// s3Key, where a first letter 'a' picks the access key and any other the secret key.
QString s3Key(const char* which) {
    // The S3 peer's credentials, read back from a fresh uploader.
    auto u = std::static_pointer_cast<S3Uploader>(ProviderPeer::shared("s3")->uploader());
    return which[0] == 'a' ? u->config().accessKey : u->config().secretKey;
}

}  // namespace

// An empty location is the answer us-east-1; a body that names no location is no answer.
TEST(S3Browse, RegionFromLocationAnswers) {
    const std::optional<QString> none;
    EXPECT_EQ(regionFromLocationBody(R"(<LocationConstraint xmlns="http://s3.amazonaws.com/doc/2006-03-01/">us-west-2</LocationConstraint>)"), "us-west-2");
    // EU is an old answer of the location API that stands for eu-west-1, so the text found can't
    // be returned as it is.
    EXPECT_EQ(regionFromLocationBody("<LocationConstraint>EU</LocationConstraint>"), "eu-west-1");
    EXPECT_EQ(regionFromLocationBody("<LocationConstraint/>"), "us-east-1");
    EXPECT_EQ(regionFromLocationBody(R"(<?xml version="1.0" encoding="UTF-8"?><LocationConstraint xmlns="http://s3.amazonaws.com/doc/2006-03-01/"/>)"), "us-east-1");
    // Blank text counts as empty and gives us-east-1, not a region named by a space.
    EXPECT_EQ(regionFromLocationBody("<LocationConstraint> </LocationConstraint>"), "us-east-1");
    // Both of the next bodies are well formed and hold text, so it takes the element's name, not a
    // successful parse, to tell S3's answer from a network's sign-in page.
    EXPECT_EQ(regionFromLocationBody("<Other>x</Other>"), none);
    EXPECT_EQ(regionFromLocationBody("<html><body>Sign in to the network</body></html>"), none);
    EXPECT_EQ(regionFromLocationBody(""), none);
}

// A lookup that fails, whatever the reason, says so instead of answering "us-east-1".
TEST(S3Browse, ListsBucketsAndDetectsRegionsWithSignedRequests) {
    ProviderPeer* peer = ProviderPeer::shared("s3");
    peer->proxy().reset();
    const QStringList names = runTask(listS3Buckets(s3Key("a"), std::nullopt, s3Key("s")));
    EXPECT_TRUE(names.contains("fenwa-uploads"));
    EXPECT_TRUE(names.contains("fenwa-eu"));
    // A wrong secret gives the advice as an error and not an empty list, so a refusal can't be
    // taken for an account without buckets.
    EXPECT_EQ(failureOf(listS3Buckets(s3Key("a"), std::nullopt, "wrong")),
              "Exception: Access denied — grant s3:ListAllMyBuckets to this IAM key.");
    EXPECT_EQ(runTask(detectS3BucketRegion(s3Key("a"), "fenwa-eu", s3Key("s"))), "eu-west-1");
    EXPECT_EQ(runTask(detectS3BucketRegion(s3Key("a"), "fenwa-uploads", s3Key("s"))), "us-east-1");
    const std::optional<QString> none;
    // A slash or # would end the host part of a URL early, so this name can't stand for a bucket;
    // the lookup answers none and doesn't throw.
    EXPECT_EQ(runTask(detectS3BucketRegion(s3Key("a"), "evil.com/x#", s3Key("s"))), none);
    EXPECT_EQ(runTask(detectS3BucketRegion(s3Key("a"), "fenwa-eu", "wrong")), none);  // refused
    // The override leads the dotted bucket's host to the peer's TLS port, so the lookup fails over
    // the certificate there and not over finding the host.
    HttpSettings::global().hostOverrides["fenwa.dotted.s3.amazonaws.com"] = QStringLiteral("127.0.0.1:%1").arg(peer->proxy().tlsPort());
    EXPECT_EQ(runTask(detectS3BucketRegion(s3Key("a"), "fenwa.dotted", s3Key("s"))), none);  // no certificate for its host
    // The fault can strike five times, so a repeated attempt would not slip past it and find the
    // region after all.
    peer->proxy().setFaults(R"([{"path": "location=", "action": "drop", "count": 5}])");
    EXPECT_EQ(runTask(detectS3BucketRegion(s3Key("a"), "fenwa-eu", s3Key("s"))), none);  // connection lost
    // Clears what may be left of the five drops: they match the same path and could hit the next
    // lookup before its 200 answer.
    peer->proxy().reset();
    // The status is 200, so only the body can show that this answer didn't come from S3.
    peer->proxy().setFaults(R"([{"path": "location=", "action": "status", "status": 200, "body": "<html>portal</html>"}])");
    EXPECT_EQ(runTask(detectS3BucketRegion(s3Key("a"), "fenwa-eu", s3Key("s"))), none);  // an answer of something else
}

// A user who follows the S3 guide gets every right the application uses: browsing, the region
// lookup, the test, uploads in one request and in parts, the clean-up after a lost initiation
// answer and the abort of a failed multipart upload; the server refuses none of the requests.
TEST(S3GuidePolicy, GrantsEveryCallTheApplicationMakes) {
    ProviderPeer* peer = ProviderPeer::shared("s3");
    // The policy is applied as a user would apply it, with the placeholder replaced by the
    // bucket's name; left in, the bucket's grants would not cover fenwa-uploads.
    Json policy = Json::parse(QString(s3GuidePolicy()).replace("YOUR_BUCKET_NAME", "fenwa-uploads").toStdString());
    // moto authorises a HEAD of a bucket as "s3:HeadBucket", an action AWS does not have (it asks
    // for s3:ListBucket, which the guide grants).
    policy["Statement"].push_back({{"Effect", "Allow"}, {"Action", {"s3:HeadBucket"}}, {"Resource", "arn:aws:s3:::fenwa-uploads"}});
    // A separate user carries the guide's policy, since the peer's usual credentials might succeed
    // without it and prove nothing about the guide.
    const CredentialMap guide = s3UserWithPolicy(peer, "guide-user", QString::fromStdString(policy.dump()));
    const QString ak = guide.value("accessKey"), sk = guide.value("secretKey");
    // Starts the log that the end of the test reads. The setFaults calls further down keep that
    // log; another reset there would lose the earlier listing and location requests.
    peer->proxy().reset();
    EXPECT_TRUE(runTask(listS3Buckets(ak, std::nullopt, sk)).contains("fenwa-uploads"));
    EXPECT_EQ(runTask(detectS3BucketRegion(ak, "fenwa-uploads", sk)), "us-east-1");
    EXPECT_EQ(testError(S3Uploader::fromCredentials(guide)), "");
    QTemporaryDir dir;
    const QString small = randomFile(dir, "small.bin", 1000);
    // Five bytes over the single-request limit force an upload in parts, while the small file goes
    // up in one PUT.
    const QString large = randomFile(dir, "large.bin", kS3SinglePutLimit + 5);
    EXPECT_EQ(runUpload(S3Uploader::fromCredentials(guide), small, "guide/small.bin").error, "");
    // Two lost answers, to the initiation and to the completion, bring in recovery requests that a
    // smooth upload doesn't need, and the policy must grant those too. The upload still has to end
    // without an error.
    peer->proxy().setFaults(R"([{"method": "POST", "path": "\\?uploads=$", "action": "drop-answer"},
                                {"method": "POST", "path": "uploadId=", "action": "drop-answer"}])");
    EXPECT_EQ(runUpload(S3Uploader::fromCredentials(guide), large, "guide/large.bin").error, "");
    // Three failures are enough for the part to give up; a further attempt would get through and
    // hide the error. The & closing the pattern keeps part 20 from matching as part 2.
    peer->proxy().setFaults(R"([{"path": "partNumber=2&", "action": "status", "status": 500, "count": 3}])");
    EXPECT_TRUE(runUpload(S3Uploader::fromCredentials(guide), large, "guide/failed.bin").error.contains("part 2 failed (500)"));
    // S3 keeps the parts of an unfinished upload until it is aborted, so a failure must not leave
    // one behind.
    EXPECT_EQ(s3UnfinishedUploads(peer, "guide/failed.bin"), 0);
    QStringList seen, refused;
    for (const auto& v : peer->proxy().log()) {
        const QJsonObject o = v.toObject();
        const QString target = o["target"].toString();
        // Reduces a request to its method, bucket or object, and first query name. "GET
        // /?location=" becomes "GET bucket location"; "PUT /guide/small.bin" has no query and
        // becomes "PUT object " with a space at its end, as the list below spells it.
        seen << o["method"].toString() + (target.section('?', 0, 0) == "/" ? " bucket " : " object ") +
                    target.section('?', 1).section('=', 0, 0);
        // Refusals are gathered from the log because recovery or clean-up code could pass over a
        // 403 and still report success.
        if (o["status"].toInt() == 403) refused << o["method"].toString() + ' ' + o["target"].toString();
    }
    EXPECT_TRUE(refused.isEmpty()) << refused.join(", ").toStdString();
    // An empty list of refusals would also result from calls that were not made, so each kind of
    // request must appear at least once.
    for (const char* call : {"GET bucket ", "GET bucket location", "HEAD bucket ", "PUT object ", "POST object uploads",
                             "PUT object partNumber", "POST object uploadId", "HEAD object ", "GET bucket prefix",
                             "DELETE object uploadId"})
        EXPECT_TRUE(seen.contains(call)) << call;
}

TEST(S3Multipart, AFailedPartAbortsTheUpload) {
    ProviderPeer* peer = ProviderPeer::shared("s3");
    peer->proxy().reset();
    QTemporaryDir dir;
    const QString local = dir.filePath("f.bin");
    {
        // The inner scope closes the file and so flushes QFile's buffer; without it the upload
        // could read a shorter file.
        QFile f(local);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(kS3SinglePutLimit + 5, 'x'));
    }
    // This needs a file of at least three parts: with fewer, the pattern would match nothing and
    // the upload would succeed.
    peer->proxy().setFaults(R"([{"path": "partNumber=3&", "action": "status", "status": 403}])");
    QString error;
    try {
        runTask(peer->uploader()->upload(local, "abort/me.bin").drain());
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    // The part's own failure is wrapped by the upload's, so its number and status survive in the
    // text.
    EXPECT_EQ(error, "Exception: S3 upload failed: Exception: S3 upload part 3 failed (403)");
    // In S3's multipart protocol an abort is a DELETE, and this test asks for no other deletion
    // since the reset.
    bool aborted = false;
    for (const auto& v : peer->proxy().log()) aborted |= v.toObject()["method"].toString() == "DELETE";
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(peer->fetch("abort/me.bin").exists);
}

TEST(AzureBrowse, ListsContainersAndChecksSasExpiry) {
    auto* peer = static_cast<ProviderPeer*>(ProviderPeer::shared("azure"));
    // The peer's own script makes the token, with kind setting its permissions. trimmed drops the
    // line end of the script's output, which would otherwise become part of the query.
    const auto sas = [](const QString& kind) {
        const auto r = runProcess(peerPython(), {sourceDir() + "/tests/peers/azure_tool.py", "account-sas", "x", kind});
        return QString::fromUtf8(r.out).trimmed();
    };
    // Here the token has a leading ?, on the next line it has none; either way the outcome follows
    // its permissions.
    EXPECT_TRUE(runTask(listAzureContainers("devstoreaccount1", "?" + sas("list"))).contains("fenwa-uploads"));
    EXPECT_TRUE(failureOf(listAzureContainers("devstoreaccount1", sas("nolist"))).startsWith("Exception: Azure SAS token lacks list-containers permission.\n"));

    // An expired SAS fails the test before any request; an upload is still attempted and refused.
    const auto r = runProcess(peerPython(), {sourceDir() + "/tests/peers/azure_tool.py", "sas", "x", "fenwa-uploads", "expired"});
    const QString expired = QString::fromUtf8(r.out).trimmed();
    auto uploader = AzureBlobUploader::fromCredentials({{"account", "devstoreaccount1"}, {"container", "fenwa-uploads"}, {"sasToken", expired}});
    // The empty log below shows that nothing was sent only if earlier traffic is cleared first.
    peer->proxy().reset();
    EXPECT_TRUE(failureOf(uploader->testConnection()).startsWith("Exception: Azure SAS token has expired (expiry: "));
    EXPECT_TRUE(peer->proxy().log().isEmpty());
}

// Container names have 3 to 63 characters: lower-case letters, digits and single hyphens that
// stand neither first nor last. The samples sit on both sides of each length limit: "abc" and 63
// letters pass, "ab" and 64 letters fail.
TEST(AzureCredentials, BuilderRules) {
    const QString ok63(63, 'a');
    for (const QString& good : {QString("abc"), ok63, QString("a-b-c")})
        EXPECT_NO_THROW(AzureBlobUploader::fromCredentials({{"account", "acct"}, {"container", good}, {"sasToken", "sv=1"}}));
    for (const QString& bad : {QString("ab"), QString(64, 'a'), QString("-abc"), QString("abc-"), QString("a--b"), QString("ABC")})
        EXPECT_THROW(AzureBlobUploader::fromCredentials({{"account", "acct"}, {"container", bad}, {"sasToken", "sv=1"}}), Exception);
    // The account becomes part of the host name, so a dot or slash in it would lead requests to
    // another host.
    EXPECT_THROW(AzureBlobUploader::fromCredentials({{"account", "evil.com/"}, {"container", "abc"}, {"sasToken", "s"}}), Exception);
    // A token given without the ? gets one, so the stored query can follow a URL's path directly.
    EXPECT_EQ(AzureBlobUploader::fromCredentials({{"account", "acct"}, {"container", "abc"}, {"sasToken", "sv=1"}})->config().sasQuery, "?sv=1");
    // Azure wants the block ids of one blob to have equal length before encoding, hence the
    // padding to seven digits: 15 becomes 0000015. Unpadded, block 10 would be longer than block
    // 9.
    EXPECT_EQ(azureBlockId(0), QByteArray("0000000").toBase64());
    EXPECT_EQ(azureBlockId(15), QByteArray("0000015").toBase64());
}

TEST(GcsBrowse, ListsBucketsOfTheProject) {
    auto* peer = ProviderPeer::shared("gcs");
    auto u = std::static_pointer_cast<GcsUploader>(peer->uploader());
    EXPECT_EQ(u->config().bucket, "fenwa-uploads");  // "gs://" and trailing "/" removed
    EXPECT_EQ(runTask(listGcsBuckets(u->config().serviceAccountJson)), QStringList{"fenwa-uploads"});
    // "[1]" is valid JSON but not an object, so a parse that succeeds is not enough to accept it.
    EXPECT_EQ(failureOf(listGcsBuckets("[1]")),
              "Exception: GCS: Service Account JSON is invalid — paste the full JSON from Cloud Console → IAM → Service Accounts → Keys → Add Key.");
    // Three bodies, three sources of the text: the message inside the JSON error, else the body as
    // it stands, else a fixed text when there is no body.
    EXPECT_EQ(gcsErrorMessage(R"({"error":{"code":403,"message":"denied"}})"), "denied");
    EXPECT_EQ(gcsErrorMessage("plain"), "plain");
    EXPECT_EQ(gcsErrorMessage(""), "unknown error");
}
