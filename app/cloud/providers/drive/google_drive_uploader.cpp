/*
 * Stores a local file in Google Drive by sending it chunk after chunk through one resumable
 * session. uploadStream takes a token, opens the session and loops over putDriveChunk, and the
 * byte count the server confirms in each answer decides where the next chunk starts. The object
 * itself holds just the token source and the folder, so offset, session address and stall count
 * live in the running upload. Failures leave as exceptions carrying a sentence for the user, and
 * an upload counts as done only after the server reports a stored size equal to the file's.
 */
#include "cloud/providers/drive/google_drive_uploader.h"

#include "cloud/providers/drive/drive_settings.h"
#include "cloud/providers/drive/drive_sign_in.h"
#include "cloud/transport/resumable_session.h"
#include "core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fenwa {

namespace {

const HttpTimeouts kDriveTimeouts{60000, 120000, 60000};
// Set on chunk requests in place of the client's general value: five minutes for the answer to up
// to 8 MiB.
constexpr int kDriveChunkReceiveMs = 300000;

// The path and query must arrive percent-encoded, as in "fields=files%2Fid". Strict mode turns a
// malformed address into an invalid QUrl instead of repairing it.
QUrl apiUrl(const QString& host, const QByteArray& pathAndQuery) {
    return QUrl::fromEncoded("https://" + host.toUtf8() + pathAndQuery, QUrl::StrictMode);
}

// The "message" of a JSON error body ({"error": {"message": ...}}), or empty.
QString errorMessage(const QString& text) {
    // No checks are needed along the way: text that is not JSON gives an empty object, and a
    // missing or mistyped key yields an empty value down to the final string.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.object().value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
}

bool finished(const HttpResponse& answer) { return answer.status == 200 || answer.status == 201; }

// A finished session is a success only when the file it made has every byte.
void requireWholeFile(const HttpResponse& answer, qint64 size) {
    // The size is present because the session was opened with "size" among its fields; a negative
    // value means the answer carried none.
    const qint64 stored = resumableResourceSize(answer);
    if (stored < 0)
        throw Exception(QStringLiteral("Google Drive did not confirm the size of the stored file — check it in Google Drive."));
    if (stored != size)
        throw Exception(QStringLiteral("Google Drive stored %1 of %2 bytes — the file is incomplete. Upload it again.")
                            .arg(stored)
                            .arg(size));
}

}  // namespace

// The order of the tests matters: 401 gets the sign-in sentence whatever the body says, 403 looks
// for a scope problem first, and then the server's own message wins over a bare status. A 500 with
// an empty body ends as "Google Drive error (HTTP 500)".
void throwDriveError(int status, const QString& text) {
    if (status == 401)
        throw Exception(QStringLiteral("Google Drive: access token expired or revoked — re-sign in with Google in Settings."));
    const QString message = errorMessage(text);
    if (status == 403) {
        // Searches the raw body, because the reason can stand in fields that errorMessage drops.
        if (text.contains(QLatin1String("insufficientPermissions")) || text.contains(QLatin1String("drive.file")))
            throw Exception(QStringLiteral("Google Drive: insufficient scope — click \"Connect Google Drive\" in the Cloud screen to re-grant access."));
        if (!message.isEmpty()) throw Exception(QStringLiteral("Google Drive: ") + message);
        throw Exception(QStringLiteral("Google Drive: permission denied (HTTP 403)."));
    }
    if (!message.isEmpty()) throw Exception(QStringLiteral("Google Drive: ") + message);
    throw Exception(QStringLiteral("Google Drive error (HTTP %1)").arg(status));
}

QString readResponseText(const HttpResponse& answer) { return QString::fromUtf8(answer.body); }

std::shared_ptr<GoogleDriveUploader> GoogleDriveUploader::fromCredentials(const CredentialMap& credentials) {
    // The lambda below shares ownership of this copy, so a token that driveAccessToken renews is
    // found again by the next upload or test of the same uploader.
    auto copy = std::make_shared<CredentialMap>(credentials);
    std::optional<QString> folderId;
    if (copy->contains(QStringLiteral("folderId"))) folderId = copy->value(QStringLiteral("folderId"));
    return std::make_shared<GoogleDriveUploader>([copy] { return driveAccessToken(copy); }, folderId);
}

GoogleDriveUploader::GoogleDriveUploader(DriveTokenSource tokenSource, std::optional<QString> folderId)
    : m_tokenSource(std::move(tokenSource)), m_folderId(std::move(folderId)) {}

// Sends the file's name and folder as JSON and returns the session address from the Location
// header. No file bytes travel here; putDriveChunk sends them to that address.
QCoro::Task<QString> GoogleDriveUploader::startDriveUploadSession(HttpClient& client, QString apiHost, QString token,
                                                                  QString name, qint64 size) {
    QJsonObject meta{{QStringLiteral("name"), name}};
    // An absent and an empty folder ID are treated alike: without "parents" Drive places the file
    // in the root.
    if (m_folderId && !m_folderId->isEmpty()) meta.insert(QStringLiteral("parents"), QJsonArray{*m_folderId});
    HttpRequest r;
    r.method = "POST";
    // The final chunk's answer then names the stored size.
    r.url = apiUrl(apiHost, "/upload/drive/v3/files?uploadType=resumable&fields=id%2Cname%2Csize");
    // The two X-Upload headers describe the file that will follow, while Content-Type describes
    // this JSON body.
    r.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                 {"Content-Type", "application/json; charset=UTF-8"},
                 {"X-Upload-Content-Type", "application/octet-stream"},
                 {"X-Upload-Content-Length", QByteArray::number(size)}};
    r.body = QJsonDocument(meta).toJson(QJsonDocument::Compact);
    // Accepts any status so that the check below, not the client, picks the error sentence.
    r.accept = [](int) { return true; };
    QCoro::Task<HttpResponse> sent = client.send(std::move(r));
    const HttpResponse answer = co_await std::move(sent);
    if (answer.status != 200)
        throw Exception(QStringLiteral("Google Drive: failed to start upload session (HTTP %1).").arg(answer.status));
    const QString location = QString::fromUtf8(answer.header("location")).trimmed();
    if (location.isEmpty())
        throw Exception(QStringLiteral("Google Drive: missing Location header — check that drive.file scope is granted."));
    // The token goes with every chunk: never over plain HTTP.
    if (!location.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        throw Exception(QStringLiteral("Google Drive: the upload session address is not HTTPS."));
    co_return location;
}

QCoro::Task<HttpResponse> GoogleDriveUploader::putDriveChunk(HttpClient& client, QString sessionUri, QString token,
                                                             QString localPath, qint64 first, qint64 last, qint64 total) {
    const qint64 length = last - first + 1;
    const QByteArray range = length > 0 ? QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(total).toLatin1()
                                        : "bytes */" + QByteArray::number(total);
    HttpRequest r;
    r.method = "PUT";
    r.url = QUrl::fromEncoded(sessionUri.toUtf8(), QUrl::StrictMode);
    r.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                 {"Content-Type", "application/octet-stream"},
                 {"Content-Range", range},
                 {"Content-Length", QByteArray::number(length)}};
    if (length > 0) r.file = FileBody{localPath, first, length};
    r.accept = [](int) { return true; };
    r.receiveTimeoutMs = kDriveChunkReceiveMs;
    QCoro::Task<HttpResponse> sent = client.send(std::move(r));
    HttpResponse answer = co_await std::move(sent);
    // 308 is passed back as a normal answer, since it means the session is open and wants more.
    if (!finished(answer) && answer.status != 308) throwDriveError(answer.status, readResponseText(answer));
    co_return answer;
}

// A 20 MiB file goes out as bytes 0-8388607, 8388608-16777215 and 16777216-20971519, provided each
// 308 confirms the whole chunk. If one confirms less, the next chunk starts at the confirmed count
// and the later boundaries shift with it.
QCoro::Task<void> GoogleDriveUploader::uploadStream(QString localPath, QString remotePath, qint64 size,
                                                    ProgressSink progress) {
    // One token for the whole upload.
    QCoro::Task<QString> tokenTask = m_tokenSource();
    const QString token = co_await std::move(tokenTask);
    const DriveSettings settings = DriveSettings::fromDeployment();
    HttpClient client(kDriveTimeouts);
    QCoro::Task<QString> start = startDriveUploadSession(client, settings.apiHost, token, remotePath, size);
    const QString session = co_await std::move(start);

    // The count of bytes the server last confirmed, not the count sent; it can stay put or move
    // back.
    qint64 offset = 0;
    int stalled = 0;
    for (;;) {
        // An empty file, or every byte held but no final answer yet: a request without bytes
        // finishes the session or says where it stands.
        const qint64 last = offset >= size ? offset - 1 : qMin(size, offset + kDriveChunkSize) - 1;
        QCoro::Task<HttpResponse> put = putDriveChunk(client, session, token, localPath, offset, last, size);
        const HttpResponse answer = co_await std::move(put);
        if (finished(answer)) {
            // The server ends the session on this answer: right only once every byte was sent.
            if (last + 1 != size)
                throw Exception(QStringLiteral("Google Drive finished the upload after %1 of %2 bytes — the file is incomplete. Upload it again.")
                                    .arg(last + 1)
                                    .arg(size));
            requireWholeFile(answer, size);
            progress(size, size);
            co_return;
        }
        // 308: the server names what it holds; sending goes on from there.
        const qint64 next = resumableConfirmedBytes(answer);
        // More than was sent would skip bytes the server never had.
        if (next > last + 1)
            throw Exception(QStringLiteral("Google Drive confirmed %1 bytes when %2 were sent — upload the file again.")
                                .arg(next)
                                .arg(last + 1));
        // Fails only when the request without bytes also left the session open. A 308 that
        // confirms the final chunk in full is allowed one more round, which makes that request.
        if (offset >= size && next >= size)
            throw Exception(QStringLiteral("Google Drive did not finish the upload after the last byte — upload the file again."));
        // Any new byte resets the count. With a limit of 5, the sixth answer in a row without
        // progress throws.
        stalled = next > offset ? 0 : stalled + 1;
        if (stalled > kDriveMaxStalledChunks)
            throw Exception(QStringLiteral("Google Drive upload made no progress after %1 attempts.").arg(stalled));
        // Must be worked out before offset is overwritten; a round without progress is not
        // reported to the sink.
        const bool advanced = next > offset;
        offset = next;
        // Nobody reads the stream any more: stop after this chunk.
        if (advanced && !progress(offset, size)) co_return;
    }
}

// Asks for at most one file ID, which is enough to prove that the token is accepted. The listing
// itself is not read.
QCoro::Task<void> GoogleDriveUploader::testConnection() {
    QCoro::Task<QString> tokenTask = m_tokenSource();
    const QString token = co_await std::move(tokenTask);
    const DriveSettings settings = DriveSettings::fromDeployment();
    HttpClient client(kDriveTimeouts);
    HttpRequest r;
    r.url = apiUrl(settings.apiHost, "/drive/v3/files?pageSize=1&fields=files%2Fid");
    r.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
    r.accept = [](int) { return true; };
    QCoro::Task<HttpResponse> sent = client.send(std::move(r));
    const HttpResponse answer = co_await std::move(sent);
    if (answer.status != 200) throwDriveError(answer.status, readResponseText(answer));
}

// Nothing to release: each upload and test owns its client as a local.
QCoro::Task<void> GoogleDriveUploader::dispose() { co_return; }

}  // namespace fenwa
