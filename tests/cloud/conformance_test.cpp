// The same upload cases against every provider's loopback peer.
#include "await.h"
#include "print_qstring.h"
#include "cloud/cloud_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/transport/http_client.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "provider_peers.h"
#include "upload_runs.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fenwa;
using namespace fenwa::test;

namespace {

int requestsTo(ProviderPeer* peer, const QString& method, const QString& targetPattern) {
    const QRegularExpression re(targetPattern);
    int n = 0;
    for (const auto& v : peer->proxy().log())
        n += v.toObject()["method"].toString() == method && re.match(v.toObject()["target"].toString()).hasMatch();
    return n;
}

class Conformance : public ::testing::TestWithParam<QString> {
protected:
    static void SetUpTestSuite() {}
    void SetUp() override {
        peer = ProviderPeer::shared(GetParam());
        if (!peer) GTEST_SKIP() << "no peer";
        peer->proxy().reset();
    }
    QString makeFile(qint64 size) { return randomFile(dir, QStringLiteral("f%1.bin").arg(++counter), size); }
    void expectStored(const QString& local, const QString& remote) {
        const StoredObject stored = peer->fetch(remote);
        ASSERT_TRUE(stored.exists) << remote.toStdString();
        EXPECT_EQ(stored.size, QFileInfo(local).size());
        EXPECT_EQ(stored.sha256, fileSha256(local));
    }
    int countRequests(const QString& pathPart) {
        int n = 0;
        for (const auto& v : peer->proxy().log())
            if (v.toObject()["target"].toString().contains(pathPart)) ++n;
        return n;
    }
    // Requests the proxy met with a fault of this action.
    int countFaults(const QString& action) {
        int n = 0;
        for (const auto& v : peer->proxy().log()) n += v.toObject()["action"].toString() == action;
        return n;
    }

    ProviderPeer* peer = nullptr;
    QTemporaryDir dir;
    int counter = 0;
};

}  // namespace

TEST_P(Conformance, SmallFile) {
    const QString local = makeFile(200000);
    const Outcome o = runUpload(peer->uploader(), local, "small/one.bin");
    ASSERT_EQ(o.error, "");
    ASSERT_FALSE(o.events.isEmpty());
    EXPECT_EQ(o.events.last(), (UploadProgress{200000, 200000}));
    expectStored(local, "small/one.bin");
}

TEST_P(Conformance, MultiPartFile) {
    const qint64 size = peer->multiPartTestSize();
    const QString local = makeFile(size);
    const Outcome o = runUpload(peer->uploader(), local, "big/multi.bin");
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.events.last(), (UploadProgress{size, size}));
    EXPECT_GE(o.events.size(), 3);
    for (qsizetype i = 1; i < o.events.size(); ++i) EXPECT_LE(o.events[i - 1].sent, o.events[i].sent);
    expectStored(local, "big/multi.bin");
    EXPECT_GE(countRequests(peer->partMarker()), 2);
}

TEST_P(Conformance, ZeroBytes) {
    const QString local = makeFile(0);
    const Outcome o = runUpload(peer->uploader(), local, "empty.bin");
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.events.last(), (UploadProgress{0, 0}));
    EXPECT_DOUBLE_EQ(o.events.last().fraction(), 0.0);
    expectStored(local, "empty.bin");
}

TEST_P(Conformance, KeyWithSpacesAndNonAscii) {
    const QString local = makeFile(1000);
    const QString key = QStringLiteral("dossier un/données été (1) + ü~.csv");
    const Outcome o = runUpload(peer->uploader(), local, key);
    ASSERT_EQ(o.error, "");
    expectStored(local, key);
}

TEST_P(Conformance, WrongCredentials) {
    EXPECT_EQ(testError(peer->uploader(ProviderPeer::Variant::wrongCredentials)), peer->wrongCredentialsTestMessage());
    const Outcome o = runUpload(peer->uploader(ProviderPeer::Variant::wrongCredentials), makeFile(100), "denied.bin");
    EXPECT_TRUE(o.error.startsWith(peer->uploadFailurePrefix())) << o.error.toStdString();
    EXPECT_TRUE(o.error.contains("HTTP 400") || o.error.contains("403") || o.error.contains("401")) << o.error.toStdString();
    EXPECT_FALSE(peer->fetch("denied.bin").exists);
}

TEST_P(Conformance, MissingTarget) {
    EXPECT_EQ(testError(peer->uploader(ProviderPeer::Variant::missingTarget)), peer->missingTargetTestMessage());
    const Outcome o = runUpload(peer->uploader(ProviderPeer::Variant::missingTarget), makeFile(100), "nowhere.bin");
    EXPECT_TRUE(o.error.startsWith(peer->uploadFailurePrefix())) << o.error.toStdString();
    EXPECT_TRUE(o.error.contains("404")) << o.error.toStdString();
}

TEST_P(Conformance, ServerErrorBurstThenSuccess) {
    const qint64 size = peer->multiPartThreshold() + 1000;
    const QString local = makeFile(size);
    peer->proxy().setFaults(QStringLiteral(R"([{"path": "%1", "action": "status", "status": 503, "count": 2}])")
                                .arg(peer->partMarker())
                                .toUtf8());
    const Outcome o = runUpload(peer->uploader(), local, "retry/burst.bin");
    ASSERT_EQ(o.error, "");
    expectStored(local, "retry/burst.bin");
    EXPECT_EQ(countFaults("status"), 2);
}

TEST_P(Conformance, DroppedConnectionDuringData) {
    const qint64 size = peer->multiPartThreshold() + 1000;
    const QString local = makeFile(size);
    peer->proxy().setFaults(QStringLiteral(R"([{"path": "%1", "action": "drop", "after": 65536, "count": 1}])")
                                .arg(peer->partMarker())
                                .toUtf8());
    const Outcome o = runUpload(peer->uploader(), local, "retry/dropped.bin");
    ASSERT_EQ(o.error, "");
    expectStored(local, "retry/dropped.bin");
}

// The single request of a small file stores the same bytes when it is sent again, so a lost answer
// ends in success with the object whole.
TEST_P(Conformance, LostAnswerOfTheSingleRequest) {
    const QString local = makeFile(200000);
    peer->proxy().setFaults(R"([{"path": "lost-answer", "action": "drop-answer"}])");
    const Outcome o = runUpload(peer->uploader(), local, "lost-answer/one.bin");
    ASSERT_EQ(o.error, "");
    expectStored(local, "lost-answer/one.bin");
    EXPECT_EQ(countFaults("drop-answer"), 1);
}

INSTANTIATE_TEST_SUITE_P(Peers, Conformance, ::testing::ValuesIn(ProviderPeer::names()),
                         [](const auto& info) { return info.param.toStdString(); });

// Resumable sessions: the server keeps less than each chunk carried, then fails a chunk three times.
TEST(GcsResumable, ResendsFromTheConfirmedRangeAndResumesAfterServerErrors) {
    if (!ProviderPeer::names().contains("gcs")) GTEST_SKIP() << "run with the gcs peer";
    ProviderPeer* peer = ProviderPeer::shared("gcs");
    peer->proxy().reset();
    QTemporaryDir dir;
    const QString local = dir.filePath("big.bin");
    {
        QFile f(local);
        f.open(QIODevice::WriteOnly);
        QByteArray block(3 * 1048576 + 7, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        for (int i = 0; i < 7; ++i) f.write(block);
    }
    const qint64 size = QFileInfo(local).size();
    gcsSetPartial(peer, 1048576);
    peer->proxy().setFaults(R"([{"path": "upload_id=", "method": "PUT", "action": "status", "status": 503, "count": 3}])");
    const Outcome o = runUpload(peer->uploader(), local, "resumable/partial.bin");
    gcsSetPartial(peer, 0);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.events.last(), (UploadProgress{size, size}));
    const StoredObject stored = peer->fetch("resumable/partial.bin");
    EXPECT_EQ(stored.size, size);
    QFile f(local);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(stored.sha256, QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));

    // Each chunk starts where the server's Range said it stood; the offset query follows the burst.
    QList<qint64> starts;
    bool queried = false;
    for (const auto& v : peer->proxy().log()) {
        const QString range = v.toObject()["headers"].toObject()["content-range"].toString();
        if (range.startsWith("bytes */")) queried = true;
        else if (range.startsWith("bytes ")) starts.append(range.mid(6).section('-', 0, 0).toLongLong());
    }
    EXPECT_TRUE(queried);
    ASSERT_GE(starts.size(), 4);
    EXPECT_EQ(starts[0], 0);
    EXPECT_TRUE(starts.contains(kGcsChunkSize - 1048576));  // the first chunk's unkept tail sent again
}

namespace {

// One file uploaded to one peer under several fault rules.
class PeerOfKind : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        peer = ProviderPeer::shared(GetParam());
        ASSERT_TRUE(peer);
    }
    void makeSource(qint64 size) {
        local = randomFile(dir, "upload.bin", size);
        digest = fileSha256(local);
    }
    Outcome uploadWithFaults(const QString& remote, const char* faults) {
        peer->proxy().reset();
        peer->proxy().setFaults(faults);
        return runUpload(peer->uploader(), local, remote);
    }
    ProviderPeer* peer = nullptr;
    QTemporaryDir dir;
    QString local, digest;
};

}  // namespace

// A resumable session ends in success only when the server finishes it on the final chunk with the
// whole size; whatever else the server says, success means the object is whole.
class GcsSessionEnd : public PeerOfKind {};

TEST_P(GcsSessionEnd, SuccessOnlyForTheWholeObject) {
    constexpr qint64 size = 20000000;
    struct Row {
        const char* name;
        const char* faults;
        const char* failure;  // the sentence of a failed upload
        bool mustFail;
    };
    const Row rows[] = {
        {"a chunk answered 503 three times, then the offset query",
         R"([{"path": "upload_id=", "method": "PUT", "skip": 1, "action": "status", "status": 503, "count": 3}])",
         "GCS stored 8388608 of 20000000 bytes", false},
        {"the first chunk answered 200",
         R"([{"path": "upload_id=", "method": "PUT", "action": "status", "status": 200, "body": "{\"size\": \"8388608\"}"}])",
         "GCS finalized the upload after 8388608 of 20000000 bytes", true},
        {"the final chunk answered 200 with another size",
         R"([{"path": "upload_id=", "method": "PUT", "skip": 2, "action": "status", "status": 200, "body": "{\"size\": \"5\"}"}])",
         "GCS stored 5 of 20000000 bytes", true},
        {"the final chunk answered 200 without an object",
         R"([{"path": "upload_id=", "method": "PUT", "skip": 2, "action": "status", "status": 200}])",
         "GCS did not confirm the size of the stored object", true},
    };
    makeSource(size);
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString remote = QStringLiteral("session-end/%1.bin").arg(++i);
        const Outcome o = uploadWithFaults(remote, row.faults);
        const StoredObject stored = peer->fetch(remote);
        if (o.error.isEmpty()) {
            EXPECT_FALSE(row.mustFail);
            EXPECT_TRUE(stored.exists);
            EXPECT_EQ(stored.size, size);
            EXPECT_EQ(stored.sha256, digest);
            EXPECT_EQ(o.events.last(), (UploadProgress{size, size}));
            continue;
        }
        EXPECT_TRUE(o.error.startsWith("Exception: GCS upload failed: ")) << o.error.toStdString();
        EXPECT_TRUE(o.error.contains(row.failure)) << o.error.toStdString();
        EXPECT_TRUE(o.events.isEmpty() || o.events.last().sent < size);
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, GcsSessionEnd, ::testing::ValuesIn(ProviderPeer::names("gcs")),
                         [](const auto& info) { return info.param.toStdString(); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GcsSessionEnd);

// Initiation and completion create or finish something: when their answer is lost, or a copy of
// them reaches the server, the upload still ends once, whole, with nothing left in progress.
class S3LostAnswers : public PeerOfKind {};

TEST_P(S3LostAnswers, OneUploadAndNothingLeftInProgress) {
    const qint64 size = kS3SinglePutLimit + 12345;
    struct Row {
        const char* name;
        const char* faults;
        int initiations;      // as the client sent them
        const char* failure;  // empty: the upload succeeds
        bool byInitiationTime = false;  // found through the listed initiation times
    };
    const Row rows[] = {
        {"initiation answer lost", R"([{"method": "POST", "path": "\\?uploads=$", "action": "drop-answer"}])", 1, "", true},
        {"initiation lost before the server", R"([{"method": "POST", "path": "\\?uploads=$", "action": "drop"}])", 2, ""},
        {"initiation reaching the server twice", R"([{"method": "POST", "path": "\\?uploads=$", "action": "twice"}])", 1, "", true},
        {"completion answer lost", R"([{"method": "POST", "path": "uploadId=", "action": "drop-answer"}])", 1, ""},
        {"completion done, answered NoSuchUpload",
         R"([{"method": "POST", "path": "uploadId=", "action": "status", "status": 404, "forward": true,
              "body": "<Error><Code>NoSuchUpload</Code><Message>The specified upload does not exist.</Message></Error>"}])",
         1, ""},
        {"completion not done, answered NoSuchUpload",
         R"([{"method": "POST", "path": "uploadId=", "action": "status", "status": 404,
              "body": "<Error><Code>NoSuchUpload</Code><Message>The specified upload does not exist.</Message></Error>"}])",
         1, "S3 complete multipart failed (404): The specified upload does not exist."},
    };
    makeSource(size);
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString remote = QStringLiteral("lost-answers/%1.bin").arg(++i);
        if (row.byInitiationTime && !s3ListsInitiationTimes(peer)) continue;
        const Outcome o = uploadWithFaults(remote, row.faults);
        const StoredObject stored = peer->fetch(remote);
        EXPECT_EQ(s3UnfinishedUploads(peer, remote), 0);
        EXPECT_EQ(requestsTo(peer, "POST", "\\?uploads=$"), row.initiations);
        EXPECT_EQ(requestsTo(peer, "POST", "uploadId="), 1);
        if (*row.failure) {
            EXPECT_TRUE(o.error.contains(row.failure)) << o.error.toStdString();
            EXPECT_FALSE(stored.exists);
            continue;
        }
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(stored.size, size);
        EXPECT_EQ(stored.sha256, digest);
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, S3LostAnswers, ::testing::ValuesIn(ProviderPeer::names("s3")),
                         [](const auto& info) { return info.param.toStdString(); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(S3LostAnswers);
