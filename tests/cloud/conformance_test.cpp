// The same upload cases against every provider's peer: S3 (moto, MinIO), GCS (our loopback fake,
// fake-gcs-server), Azure (Azurite), Google Drive (our loopback fake) and SFTP (OpenSSH's sshd,
// asyncssh). The uploaders come from the provider table's builders; where a provider behaves
// otherwise by design (a Drive connection test that does not look at the folder, folders Drive does
// not take) the row reads it from the peer or the table.
#include "app_data_home.h"
#include "await.h"
#include "print_qstring.h"
#include "cloud/accounts/cloud_notifier.h"
#include "cloud/accounts/cloud_providers.h"
#include "cloud/accounts/uploader_factory.h"
#include "cloud/cloud_uploader.h"
#include "cloud/providers/gcs/gcs_uploader.h"
#include "cloud/transport/http_client.h"
#include "cloud/providers/s3/s3_uploader.h"
#include "core/app_log.h"
#include "core/platform/fake_platform.h"
#include "provider_peers.h"
#include "upload_runs.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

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

// The values of the credentials that must stay hidden: the provider's secret fields and its
// sign-in values.
QStringList secretsOf(CloudProviderType type, const CredentialMap& credentials) {
    const CloudProviderInfo& row = cloudProvider(type);
    QStringList keys;
    for (const CredentialField& f : row.fields)
        if (f.secret) keys << f.key;
    if (row.signIn) keys << row.signIn->keys;
    QStringList values;
    for (const QString& k : keys)
        if (credentials.value(k).size() > 3) values << credentials.value(k);
    return values;
}

QCoro::Task<std::shared_ptr<CloudUploader>> ready(std::shared_ptr<CloudUploader> uploader) { co_return uploader; }

// The rows of one peer: files to send and what the peer holds afterwards.
class PeerRows : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        peer = ProviderPeer::shared(GetParam());
        ASSERT_TRUE(peer);
        peer->reset();
    }
    QString makeFile(qint64 size) { return randomFile(dir, QStringLiteral("f%1.bin").arg(++counter), size); }
    void expectStored(const QString& local, const QString& remote) {
        const StoredObject stored = peer->fetch(remote);
        ASSERT_TRUE(stored.exists) << remote.toStdString();
        EXPECT_EQ(stored.size, QFileInfo(local).size());
        EXPECT_EQ(stored.sha256, fileSha256(local));
    }

    ProviderPeer* peer = nullptr;
    QTemporaryDir dir;
    int counter = 0;
};

class Conformance : public PeerRows {
protected:
    // The upload failure of a variant's values: the provider's prefix, its cause, and no secret.
    void expectRefused(const Outcome& o, ProviderPeer::Variant variant) {
        EXPECT_TRUE(o.error.startsWith(peer->uploadFailurePrefix())) << o.error.toStdString();
        EXPECT_TRUE(QRegularExpression(peer->uploadRefusal(variant)).match(o.error).hasMatch()) << o.error.toStdString();
        for (const ProviderPeer::Variant v : {ProviderPeer::Variant::normal, variant})
            for (const QString& secret : secretsOf(peer->type(), peer->credentials(v)))
                EXPECT_FALSE(o.error.contains(secret)) << o.error.toStdString();
    }

    AppDataHome home;  // SFTP's known hosts, the cloud state's preferences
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
    if (const std::optional<int> parts = peer->partRequests()) {
        EXPECT_GE(*parts, 2);
    }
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
    using V = ProviderPeer::Variant;
    EXPECT_EQ(testError(peer->uploader(V::wrongCredentials)), peer->wrongCredentialsTestMessage());
    const Outcome o = runUpload(peer->uploader(V::wrongCredentials), makeFile(100), "denied.bin");
    expectRefused(o, V::wrongCredentials);
    EXPECT_FALSE(peer->fetch("denied.bin").exists);
    EXPECT_EQ(testError(peer->uploader()), "");
}

TEST_P(Conformance, MissingTarget) {
    using V = ProviderPeer::Variant;
    EXPECT_EQ(testError(peer->uploader(V::missingTarget)), peer->missingTargetTestMessage());
    const Outcome o = runUpload(peer->uploader(V::missingTarget), makeFile(100), "nowhere.bin");
    expectRefused(o, V::missingTarget);
    EXPECT_FALSE(peer->fetch("nowhere.bin").exists);
}

// A batch starts each file's upload as soon as its local steps are done: several uploads run at
// once over one uploader, and each ends whole with its own progress.
TEST_P(Conformance, SeveralUploadsAtOnceOverOneUploader) {
    const auto uploader = peer->uploader();
    QList<QString> locals;
    QList<UploadStream> streams;
    for (int i = 0; i < 3; ++i) {
        locals << makeFile(300000 + i);
        streams << uploader->upload(locals.last(), QStringLiteral("together/%1.bin").arg(i));
    }
    for (int i = 0; i < 3; ++i) {
        QList<UploadProgress> events;
        runTask(streams[i].drain([&](const UploadProgress& p) { events.append(p); }));
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last(), (UploadProgress{300000 + i, 300000 + i}));
        for (const UploadProgress& e : events) EXPECT_EQ(e.total, 300000 + i);
        expectStored(locals[i], QStringLiteral("together/%1.bin").arg(i));
    }
    runTask(uploader->dispose());
}

// The pipeline's upload of a folder, through the cloud state: every file under the remote prefix
// where the provider takes folders, the table's refusal and no uploader made where it does not.
TEST_P(Conformance, FolderUpload) {
    const QString folder = dir.filePath("batch");
    QDir().mkpath(folder + "/deep/er");
    const QStringList files{"a.csv", "deep/b.json", "deep/er/c.bin"};
    for (int i = 0; i < files.size(); ++i) QFile::copy(makeFile(1000 * (i + 1)), QDir(folder).filePath(files[i]));
    int made = 0;
    FakePlatform platform;
    ProviderContainer container({overrideWithValue(platformClientsProvider, platform.clients()),
                                 overrideWithValue(uploaderFactoryProvider,
                                                   UploaderFactory([&](CloudProviderType, std::optional<QString>) {
                                                       ++made;
                                                       return ready(peer->uploader());
                                                   }))});
    CloudNotifier& cloud = container.notifier(cloudNotifierProvider);
    runTask(cloud.loaded());
    cloud.selectProvider(peer->type());
    cloud.setSource(folder);
    ASSERT_TRUE(waitUntil([&] { return !cloud.state().countingFiles; }));
    EXPECT_EQ(cloud.state().fileCount, 3);
    const QString prefix = "folders/" + GetParam();
    cloud.setRemotePath(prefix);
    runTask(cloud.runUploadStep());

    const CloudState& s = cloud.state();
    if (!cloudProvider(peer->type()).folderUploads) {
        EXPECT_EQ(s.status, CloudUploadState::error);
        EXPECT_EQ(s.errorMessage, folderUploadRefusal(peer->type()));
        EXPECT_EQ(made, 0);
        for (const QString& f : files) EXPECT_FALSE(peer->fetch(prefix + "/" + f).exists) << f.toStdString();
        return;
    }
    ASSERT_EQ(s.status, CloudUploadState::done) << s.errorMessage.value_or("").toStdString();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->fileCount, 3);
    EXPECT_EQ(s.result->bytes, 6000);
    EXPECT_EQ(s.filesDone, 3);
    for (const QString& f : files) expectStored(QDir(folder).filePath(f), prefix + "/" + f);
}

INSTANTIATE_TEST_SUITE_P(Peers, Conformance, ::testing::ValuesIn(ProviderPeer::names()),
                         [](const auto& info) { return info.param.toStdString(); });

namespace {

// The data requests that go through withRetry (S3's single request and parts, GCS's chunks,
// Azure's blocks) under faults of the TLS proxy. Drive and SFTP send each transfer
// once; their own rows show how a failure ends.
class Retries : public PeerRows {
protected:
    // Requests the proxy met with a fault of this action.
    int countFaults(const QString& action) {
        int n = 0;
        for (const auto& v : peer->proxy().log()) n += v.toObject()["action"].toString() == action;
        return n;
    }
};

}  // namespace

TEST_P(Retries, ServerErrorBurstThenSuccess) {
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

TEST_P(Retries, DroppedConnectionDuringData) {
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
TEST_P(Retries, LostAnswerOfTheSingleRequest) {
    const QString local = makeFile(200000);
    peer->proxy().setFaults(R"([{"path": "lost-answer", "action": "drop-answer"}])");
    const Outcome o = runUpload(peer->uploader(), local, "lost-answer/one.bin");
    ASSERT_EQ(o.error, "");
    expectStored(local, "lost-answer/one.bin");
    EXPECT_EQ(countFaults("drop-answer"), 1);
}

INSTANTIATE_TEST_SUITE_P(Peers, Retries, ::testing::ValuesIn(ProviderPeer::names({"s3", "gcs", "azure"})),
                         [](const auto& info) { return info.param.toStdString(); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Retries);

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
        {"a chunk answered 308 confirming more than was sent",
         R"([{"path": "upload_id=", "method": "PUT", "action": "status", "status": 308, "headers": {"Range": "bytes=0-9999999"}}])",
         "GCS confirmed 10000000 bytes when 8388608 were sent", true},
        {"the offset query after a burst confirming more than was sent",
         R"([{"path": "upload_id=", "method": "PUT", "action": "status", "status": 503, "count": 3},
             {"path": "upload_id=", "method": "PUT", "action": "status", "status": 308, "headers": {"Range": "bytes=0-9999999"}}])",
         "GCS confirmed 10000000 bytes when 8388608 were sent", true},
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

// Initiation and completion create or finish something: when their answer is lost the upload still
// ends once, whole, and the uploads that lost initiations made are aborted. A copy of an initiation
// made on the way (a proxy repeating it) is not this client's to tell from another client's
// upload of the same key: it is left alone. Run under a client clock that is off (faketime), the
// server's Date header and this client's own initiation tell the clock's offset.
class S3LostAnswers : public PeerOfKind {};

TEST_P(S3LostAnswers, OneUploadAndNothingLeftInProgress) {
    const qint64 size = kS3SinglePutLimit + 12345;
    struct Row {
        const char* name;
        const char* faults;
        int initiations;      // as the client sent them
        const char* failure;  // empty: the upload succeeds
        bool byInitiationTime = false;  // found through the listed initiation times
        int completions = 1;
        int leftInProgress = 0;
    };
    const Row rows[] = {
        {"initiation answer lost", R"([{"method": "POST", "path": "\\?uploads=$", "action": "drop-answer"}])", 2, "", true},
        {"every initiation answer lost", R"([{"method": "POST", "path": "\\?uploads=$", "action": "drop-answer", "count": 3}])",
         3, "Connection lost before the answer", true, 0},
        {"initiation lost before the server", R"([{"method": "POST", "path": "\\?uploads=$", "action": "drop"}])", 2, ""},
        {"initiation reaching the server twice", R"([{"method": "POST", "path": "\\?uploads=$", "action": "twice"}])", 1, "",
         false, 1, 1},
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
        EXPECT_EQ(s3UnfinishedUploads(peer, remote), row.leftInProgress);
        EXPECT_EQ(requestsTo(peer, "POST", "\\?uploads=$"), row.initiations);
        EXPECT_EQ(requestsTo(peer, "POST", "uploadId="), row.completions);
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

// Another client uploads the same key at the same time (a second machine): its multipart upload
// is never aborted, whether this client's initiation was answered or its answer was lost, and an
// answered initiation lists nothing. This client's lost one is aborted, unless the answers came
// so late that the two cannot be told apart: then both are left, and the log says so.
TEST_P(S3LostAnswers, AnotherClientsUploadOfTheSameKeyGoesOn) {
    const qint64 size = kS3SinglePutLimit + 12345;
    struct Row {
        const char* name;
        const char* faults;
        int listings;
        bool byInitiationTime;  // this client's lost upload is found through the listed initiation times
        bool unclear = false;   // the answers took too long to tell the two apart
    };
    const Row rows[] = {
        {"answered initiation", "[]", 0, false},
        {"initiation answer lost", R"([{"method": "POST", "path": "\\?uploads=$", "action": "drop-answer"}])", 1, true},
        {"initiation answer lost, the next one and the listing answered late",
         R"([{"method": "POST", "path": "\\?uploads=$", "action": "drop-answer"},
             {"method": "POST", "path": "\\?uploads=$", "action": "late", "seconds": 2},
             {"method": "GET", "path": "[?&]uploads=", "action": "late", "seconds": 2}])",
         1, true, true},
    };
    makeSource(size);
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString remote = QStringLiteral("shared-key/%1.bin").arg(++i);
        if (row.byInitiationTime && !s3ListsInitiationTimes(peer)) continue;
        // Theirs starts a quarter of a second before this client's.
        const QString theirs = s3Client(peer, {"initiate", remote});
        ASSERT_FALSE(theirs.isEmpty());
        QThread::msleep(250);
        bool leftUnclear = false;
        setAppLogHook([&](const QString& line) { leftUnclear = leftUnclear || line.contains("another upload of the same key"); });
        const Outcome o = uploadWithFaults(remote, row.faults);
        setAppLogHook({});
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(peer->fetch(remote).sha256, digest);
        EXPECT_EQ(requestsTo(peer, "GET", "[?&]uploads="), row.listings);
        const QJsonArray left = QJsonDocument::fromJson(s3Client(peer, {"upload-ids", remote}).toUtf8()).array();
        EXPECT_TRUE(left.contains(theirs));
        EXPECT_EQ(left.size(), leftUnclear ? 2 : 1);
        if (row.unclear) {
            EXPECT_TRUE(leftUnclear);
        }
        for (const QJsonValue id : left) s3Client(peer, {"abort", remote, id.toString()});
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, S3LostAnswers, ::testing::ValuesIn(ProviderPeer::names("s3")),
                         [](const auto& info) { return info.param.toStdString(); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(S3LostAnswers);
