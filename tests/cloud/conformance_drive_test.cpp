// Google Drive's own upload rows against the loopback Drive (tests/peers/drive_fake.py) behind the
// fault proxy: its chunk ranges, the resume from the range the server kept, and the sentences a
// failure ends with (nothing is retried).
#include "await.h"
#include "cloud/providers/drive/google_drive_uploader.h"
#include "print_qstring.h"
#include "provider_peers.h"
#include "test_support.h"
#include "upload_runs.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fenwa;
using namespace fenwa::test;

namespace {

// Reads the upload to its end and disposes the uploader; no secret of the account in its failure.
Outcome upload(const std::shared_ptr<CloudUploader>& uploader, const QString& local, const QString& remote) {
    // Every test here uploads through this wrapper unless it needs the stream itself, so the check
    // for account secrets covers the failure rows as well.
    const Outcome o = runUpload(uploader, local, remote);
    for (const char* secret : {DrivePeer::kRefreshToken, DrivePeer::kAccessToken, DrivePeer::kClientSecret})
        EXPECT_FALSE(o.error.contains(secret)) << o.error.toStdString();
    return o;
}

// Lists the Content-Range header of each chunk request in the order sent. It covers the requests
// since the last reset, so a test that uploads several times must reset the proxy between them.
QStringList contentRanges(DrivePeer& peer) {
    QStringList out;
    for (const QJsonObject& r : peer.requests("PUT", "upload_id="))
        out.append(r["headers"].toObject()["content-range"].toString());
    return out;
}

// Runs each test once per Drive peer named at the end. The peer is shared and keeps its stored
// files between tests, which is why tests compare file counts with an earlier one or look at the
// last file.
class DriveUploads : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        peer.reset();
        // A partial value left by the resume test would change the ranges in every later test.
        peer.config({{"partial", 0}});
    }
    DrivePeer& peer = DrivePeer::get();
    QTemporaryDir dir;
};

}  // namespace

TEST_P(DriveUploads, TwentyMebibytesGoUpInThreeChunksIntoTheFolder) {
    // Two full chunks of 8388608 bytes and a last one of 4194304.
    const qint64 size = 20971520;
    const QString local = randomFile(dir, "big.bin", size);
    const int before = peer.files().size();
    CredentialMap creds = peer.account();
    creds.insert("folderId", DrivePeer::kFolder);
    const Outcome o = upload(GoogleDriveUploader::fromCredentials(creds), local, "reports/big.bin");
    EXPECT_EQ(o.error, "");
    // One event per chunk, each giving the total confirmed so far and not the size of the chunk.
    EXPECT_EQ(o.events, (QList<UploadProgress>{{8388608, size}, {16777216, size}, {size, size}}));
    EXPECT_EQ(contentRanges(peer), (QStringList{"bytes 0-8388607/20971520", "bytes 8388608-16777215/20971520",
                                                "bytes 16777216-20971519/20971520"}));
    // One session serves all three chunks, and the full length is announced when it is opened.
    const QList<QJsonObject> start = peer.requests("POST", "^/upload/drive/v3/files");
    ASSERT_EQ(start.size(), 1);
    EXPECT_EQ(start[0]["headers"].toObject()["x-upload-content-length"].toString(), "20971520");
    const QJsonArray files = peer.files();
    ASSERT_EQ(files.size(), before + 1);
    const QJsonObject stored = files.last().toObject();
    EXPECT_EQ(stored["name"].toString(), "reports/big.bin");  // a "/" is part of the name
    EXPECT_EQ(stored["parents"].toArray(), QJsonArray{DrivePeer::kFolder});
    EXPECT_EQ(stored["size"].toInt(), size);
    // Comparing hashes catches chunks that were swapped or read from the wrong offset, which the
    // size alone would not show.
    EXPECT_EQ(stored["sha256"].toString(), fileSha256(local));
}

TEST_P(DriveUploads, ChunkBoundaries) {
    // Range ends are inclusive. Exactly one chunk of data needs one request with no empty one
    // after it; one byte more gives a second request whose start and end are both 8388608; a
    // single byte is 0-0.
    for (const auto& [size, ranges] : {std::pair<qint64, QStringList>{8388608, {"bytes 0-8388607/8388608"}},
                                       std::pair<qint64, QStringList>{8388609, {"bytes 0-8388607/8388609", "bytes 8388608-8388608/8388609"}},
                                       std::pair<qint64, QStringList>{1, {"bytes 0-0/1"}}}) {
        SCOPED_TRACE(size);
        // Clears the recorded requests, so the ranges compared below belong to this size alone.
        peer.proxy().reset();
        const QString local = randomFile(dir, QString::number(size), size);
        const Outcome o = upload(GoogleDriveUploader::fromCredentials(peer.account()), local, "edge.bin");
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(contentRanges(peer), ranges);
        EXPECT_EQ(o.events.last(), (UploadProgress{size, size}));
        EXPECT_EQ(peer.files().last().toObject()["sha256"].toString(), fileSha256(local));
    }
}

TEST_P(DriveUploads, ARangeThatEndsMidChunkResumesFromThere) {
    // Every non-final chunk keeps 1000 bytes less than it carried.
    peer.config({{"partial", 1000}});
    // 16777221 bytes. The server keeps 8387608 of the first chunk, so the second starts at 8387608
    // and ends at 16776215. Of that it again drops 1000 bytes, so the last request starts at
    // 16775216 and carries the remaining 2005.
    const qint64 size = 2 * 8388608 + 5;
    const QString local = randomFile(dir, "resume.bin", size);
    CredentialMap creds = peer.account();
    creds.insert("folderId", "");
    const Outcome o = upload(GoogleDriveUploader::fromCredentials(creds), local, "resume.bin");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(contentRanges(peer), (QStringList{"bytes 0-8388607/16777221", "bytes 8387608-16776215/16777221",
                                                "bytes 16775216-16777220/16777221"}));
    // Progress follows what the server kept, not what was sent: 8387608 after the first chunk, not
    // 8388608.
    EXPECT_EQ(o.events, (QList<UploadProgress>{{8387608, size}, {16775216, size}, {size, size}}));
    const QJsonObject stored = peer.files().last().toObject();
    EXPECT_EQ(stored["sha256"].toString(), fileSha256(local));
    EXPECT_EQ(stored["parents"].toArray(), QJsonArray{});  // an empty folder id is the root
}

TEST_P(DriveUploads, EmptyFileIsCreatedByAFinalRequest) {
    const QString local = randomFile(dir, "empty.csv", 0);
    const Outcome o = upload(GoogleDriveUploader::fromCredentials(peer.account()), local, "empty.csv");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.events, (QList<UploadProgress>{{0, 0}}));
    // An empty file has no first or last byte to name, so the range is written with a star. The
    // request is still needed, because opening the session alone does not create the file.
    EXPECT_EQ(contentRanges(peer), (QStringList{"bytes */0"}));
    const QJsonObject stored = peer.files().last().toObject();
    EXPECT_EQ(stored["name"].toString(), "empty.csv");
    EXPECT_EQ(stored["size"].toInt(), 0);
}

TEST_P(DriveUploads, FailuresEndTheUploadWithTheirSentenceAndNothingIsRetried) {
    // 16777223 bytes make three chunks, the last of 7 bytes. A fault that skips two chunk requests
    // therefore hits the final one.
    const qint64 size = 2 * 8388608 + 7;
    const QString local = randomFile(dir, "f.bin", size);
    struct Row {
        const char* name;
        const char* faults;
        const char* error;
        // Shows where the upload stopped: 0 when the session never opened, and otherwise the
        // request that failed is included. A retry would raise the number.
        int puts;  // chunk requests sent
    };
    // The range in the 308 row is inclusive, so 0-9999999 confirms 10000000 bytes, more than the
    // 8388608 sent. In the last row the fault lasts for 10 requests, longer than the 6 attempts
    // allowed, so it is the uploader that gives up. That row repeats a chunk because an answer
    // without progress is not an error status; the error statuses end the upload at once.
    const Row rows[] = {
        {"session start 503", R"([{"method": "POST", "path": "^/upload", "action": "status", "status": 503}])",
         "Exception: Google Drive: failed to start upload session (HTTP 503).", 0},
        {"session start 401", R"([{"method": "POST", "path": "^/upload", "action": "status", "status": 401}])",
         "Exception: Google Drive: failed to start upload session (HTTP 401).", 0},
        {"chunk 503", R"([{"method": "PUT", "path": "upload_id", "skip": 1, "action": "status", "status": 503}])",
         "Exception: Google Drive error (HTTP 503)", 2},
        {"chunk 503 with a message", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 503,
            "body": "{\"error\": {\"code\": 503, \"message\": \"Backend Error\"}}"}])",
         "Exception: Google Drive: Backend Error", 1},
        {"chunk 401", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 401}])",
         "Exception: Google Drive: access token expired or revoked — re-sign in with Google in Settings.", 1},
        {"chunk 403 scope", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 403,
            "body": "{\"error\": {\"errors\": [{\"reason\": \"insufficientPermissions\"}], \"message\": \"Insufficient Permission\"}}"}])",
         "Exception: Google Drive: insufficient scope — click \"Connect Google Drive\" in the Cloud screen to re-grant access.", 1},
        {"chunk 403 message", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 403,
            "body": "{\"error\": {\"message\": \"The user's Drive storage quota has been exceeded.\"}}"}])",
         "Exception: Google Drive: The user's Drive storage quota has been exceeded.", 1},
        {"chunk 403 bare", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 403, "body": "denied"}])",
         "Exception: Google Drive: permission denied (HTTP 403).", 1},
        {"200 before the final chunk", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 200,
            "body": "{\"id\": \"x\", \"size\": \"8388608\"}"}])",
         "Exception: Google Drive finished the upload after 8388608 of 16777223 bytes — the file is incomplete. Upload it again.", 1},
        {"final answer of another size", R"([{"method": "PUT", "path": "upload_id", "skip": 2, "action": "status", "status": 200,
            "forward": true, "body": "{\"id\": \"x\", \"size\": \"16777216\"}"}])",
         "Exception: Google Drive stored 16777216 of 16777223 bytes — the file is incomplete. Upload it again.", 3},
        {"final answer without size", R"([{"method": "PUT", "path": "upload_id", "skip": 2, "action": "status", "status": 201,
            "forward": true, "body": "{\"id\": \"x\"}"}])",
         "Exception: Google Drive did not confirm the size of the stored file — check it in Google Drive.", 3},
        {"308 that confirms more than was sent", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 308,
            "headers": {"Range": "bytes=0-9999999"}}])",
         "Exception: Google Drive confirmed 10000000 bytes when 8388608 were sent — upload the file again.", 1},
        {"308 that confirms nothing", R"([{"method": "PUT", "path": "upload_id", "action": "status", "status": 308, "count": 10}])",
         "Exception: Google Drive upload made no progress after 6 attempts.", 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Comes before the new faults are set, so each row starts with no recorded requests and
        // its count stands alone.
        peer.proxy().reset();
        peer.proxy().setFaults(row.faults);
        const Outcome o = upload(GoogleDriveUploader::fromCredentials(peer.account()), local, "f.bin");
        EXPECT_EQ(o.error, row.error);
        EXPECT_EQ(contentRanges(peer).size(), row.puts);
        // No failed upload may have reported the whole file as sent, even when all three chunks
        // went out. The list is empty when the session could not be opened.
        EXPECT_TRUE(o.events.isEmpty() || o.events.last().sent < size);
    }
}

TEST_P(DriveUploads, DroppedStreamStopsAfterTheChunkInFlight) {
    // Three full chunks, so there is plenty left to send when the stream is dropped.
    const QString local = randomFile(dir, "c.bin", 3 * 8388608);
    const int before = peer.files().size();
    std::weak_ptr<CloudUploader> running;
    {
        // This reference ends with the block. After that only the running upload can keep the
        // uploader alive, so the weak pointer expires exactly when the upload has ended.
        const std::shared_ptr<CloudUploader> uploader = GoogleDriveUploader::fromCredentials(peer.account());
        running = uploader;
        // The returned stream is a temporary, destroyed at the end of this statement.
        uploader->upload(local, "c.bin");  // the stream is dropped at once
    }
    // The upload holds its uploader until it ends.
    ASSERT_TRUE(waitUntil([&] { return running.expired(); }, 60000));
    // The chunk already on its way is completed, but the second is never sent, and the unfinished
    // session leaves no file in Drive.
    EXPECT_EQ(contentRanges(peer), (QStringList{"bytes 0-8388607/25165824"}));
    EXPECT_EQ(peer.files().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Peers, DriveUploads, ::testing::ValuesIn(ProviderPeer::names("gdrive")),
                         [](const auto& info) { return info.param.toStdString(); });
// With no peer names the suite has no instances, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DriveUploads);
