/*
 * Stores a local file as an object in a Google Cloud Storage bucket, signed in with a service
 * account. uploadStream fetches a token and chooses by size: a small file goes in one request, a
 * larger one through a resumable session in chunks, where a server error leads to a question about
 * how much was stored. The uploader's requests share m_client, which dispose closes. Bucket
 * listing stands apart with its own client, so it works from the account JSON alone.
 */
#include "cloud/providers/gcs/gcs_uploader.h"

#include "cloud/remote_path.h"
#include "cloud/providers/gcs/service_account.h"
#include "cloud/transport/resumable_session.h"
#include "core/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fenwa {

namespace {

// Path and query must already be percent-encoded. An empty query also leaves out the "?".
QUrl apiUrl(const QByteArray& path, const QByteArray& query) {
    return QUrl::fromEncoded("https://" + QByteArray(kGcsApiHost) + path + (query.isEmpty() ? QByteArray() : '?' + query),
                             QUrl::StrictMode);
}

// A finished session is a success only when the object it made has every byte of the file.
void requireWholeObject(qint64 storedSize, qint64 size) {
    // A negative size means the answer did not report one, which is not taken as success.
    if (storedSize < 0)
        throw Exception(QStringLiteral("GCS did not confirm the size of the stored object — check it in the Cloud Console"));
    if (storedSize != size)
        throw Exception(QStringLiteral("GCS stored %1 of %2 bytes — the object is incomplete. Upload the file again")
                            .arg(storedSize)
                            .arg(size));
}

}  // namespace

// Falls back step by step so that the user sees something: the nested message if it is text, else
// the whole body, else "unknown error". {"error":{"message":"No such bucket"}} gives "No such
// bucket", while {"error":"denied"} or a plain-text body is returned unchanged.
QString gcsErrorMessage(const QString& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (doc.isObject()) {
        const QJsonValue error = doc.object().value(QStringLiteral("error"));
        if (error.isUndefined()) return body;
        if (error.isObject()) {
            const QJsonValue message = error.toObject().value(QStringLiteral("message"));
            if (message.isUndefined()) return body;
            if (message.isString()) return message.toString();
        }
    }
    return body.isEmpty() ? QStringLiteral("unknown error") : body;
}

std::shared_ptr<GcsUploader> GcsUploader::fromCredentials(const CredentialMap& c) {
    Config cfg;
    QString bucket = c.value(QStringLiteral("bucket")).trimmed();
    if (bucket.isEmpty()) throw Exception(QStringLiteral("GCS: Bucket name is required"));
    cfg.serviceAccountJson = c.value(QStringLiteral("serviceAccountJson")).trimmed();
    if (cfg.serviceAccountJson.isEmpty())
        throw Exception(QStringLiteral("GCS: Service account JSON is required — download it from Google Cloud Console → IAM → Service Accounts → Keys → Add Key"));
    if (bucket.startsWith(QLatin1String("gs://"))) bucket = bucket.mid(5);
    while (bucket.endsWith(QLatin1Char('/'))) bucket.chop(1);
    cfg.bucket = bucket;
    const QString storageClass = c.value(QStringLiteral("storageClass")).trimmed();
    // The default is filled in here, so the upload methods can compare with STANDARD and need no
    // test for empty.
    cfg.storageClass = storageClass.isEmpty() ? QStringLiteral("STANDARD") : storageClass;
    return std::make_shared<GcsUploader>(cfg);
}

GcsUploader::GcsUploader(Config config) : m_config(std::move(config)) {}

// The prefix picks the endpoint: "/upload" with bucket photos gives
// "/upload/storage/v1/b/photos/o" for sending data, and an empty prefix gives the plain object
// listing.
QByteArray GcsUploader::objectsPath(const char* prefix) const {
    // The bucket stays one path segment whatever was typed.
    return QByteArray(prefix) + "/storage/v1/b/" + percentEncodeUnreserved(m_config.bucket) + "/o";
}

QCoro::Task<void> GcsUploader::uploadStream(QString localPath, QString remotePath, qint64 size, ProgressSink progress) {
    try {
        // Inside the try, so a failed sign-in gets the same "GCS upload failed" opening as a
        // failed transfer.
        const QString token = co_await fetchServiceAccountToken(m_client, m_config.serviceAccountJson);
        // A file of exactly the limit takes the resumable path.
        if (size < kGcsMediaLimit)
            co_await uploadGcsMedia(token, localPath, remotePath, size, progress);
        else
            co_await uploadGcsResumable(token, localPath, remotePath, size, progress);
    } catch (...) {
        throw Exception(QStringLiteral("GCS upload failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> GcsUploader::uploadGcsMedia(QString token, QString localPath, QString remotePath, qint64 size,
                                              ProgressSink progress) {
    HttpRequest r;
    r.method = "POST";
    // The object name travels in the query, which leaves the request body free for the file's raw
    // bytes.
    r.url = apiUrl(objectsPath("/upload"), "uploadType=media&name=" + percentEncodeComponent(remotePath));
    r.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                 {"Content-Type", "application/octet-stream"},
                 {"Content-Length", QByteArray::number(size)}};
    // STANDARD sends no header, which leaves the class to the bucket's default.
    // startGcsResumableSession follows the same rule.
    if (m_config.storageClass != QLatin1String("STANDARD"))
        r.headers.append(std::pair<QByteArray, QByteArray>("x-goog-storage-class", m_config.storageClass.toUtf8()));
    r.file = FileBody{localPath, 0, size};
    r.onBytesWritten = [progress, size](qint64 written) { progress(written, size); };
    progress(0, size);
    co_await m_client.send(r);
    // Reported again after the answer: bytes written to the connection are not yet an object
    // stored by the server.
    progress(size, size);
}

// Returns the address that putGcsChunk and queryGcsResumeOffset use for the rest of the upload.
// The token is needed only here, as later requests are authorized by the session address itself.
QCoro::Task<QString> GcsUploader::startGcsResumableSession(QString token, QString remotePath, qint64 size) {
    HttpRequest r;
    r.method = "POST";
    r.url = apiUrl(objectsPath("/upload"), "uploadType=resumable&name=" + percentEncodeComponent(remotePath));
    r.headers = {{"Authorization", "Bearer " + token.toUtf8()},
                 {"Content-Type", "application/json"},
                 {"X-Upload-Content-Type", "application/octet-stream"},
                 {"X-Upload-Content-Length", QByteArray::number(size)}};
    if (m_config.storageClass != QLatin1String("STANDARD"))
        r.headers.append(std::pair<QByteArray, QByteArray>("x-goog-storage-class", m_config.storageClass.toUtf8()));
    // Empty metadata, since the name is in the query and the class in a header.
    r.body = "{}";
    // Not sendOnce: a copy sent after a lost answer only opens a second session, which holds no
    // data and which the server discards unused.
    r.accept = [](int s) { return s == 200; };
    const HttpResponse response = co_await m_client.send(r);
    // With two addresses it would be unclear which session the chunks belong to.
    if (response.headerCount("location") > 1) throw Exception(QStringLiteral("GCS resumable initiate: more than one session URI in response"));
    const QString location = QString::fromUtf8(response.header("location"));
    if (location.isEmpty()) throw Exception(QStringLiteral("GCS resumable initiate: no session URI in response"));
    if (!location.startsWith(QLatin1String("https://"))) {
        const QUrl url(location, QUrl::StrictMode);
        const QString scheme = url.isValid() && !url.scheme().isEmpty() ? url.scheme() : QStringLiteral("unknown");
        throw Exception(QStringLiteral("GCS resumable initiate: session URI must use HTTPS, got: ") + scheme);
    }
    co_return location;
}

// Both ends are inclusive, so first 0 and last 99 send 100 bytes. The range must hold at least one
// byte; the caller switches to queryGcsResumeOffset once nothing is left to send.
QCoro::Task<HttpResponse> GcsUploader::putGcsChunk(QString sessionUri, QString localPath, qint64 first, qint64 last,
                                                   qint64 size) {
    HttpRequest r;
    r.method = "PUT";
    r.url = QUrl(sessionUri);
    r.headers = {{"Content-Range", QStringLiteral("bytes %1-%2/%3").arg(first).arg(last).arg(size).toLatin1()},
                 {"Content-Length", QByteArray::number(last - first + 1)}};
    r.file = FileBody{localPath, first, last - first + 1};
    // 308 means the session wants more. Other statuses are left to fail in the client, and
    // uploadGcsResumable sorts them by number.
    r.accept = [](int s) { return s == 200 || s == 201 || s == 308; };
    r.receiveTimeoutMs = 300000;
    co_return co_await m_client.send(r);
}

// Sends no data and asks where the session stands. The result is either complete, with the stored
// size, or an offset to go on from, or offset -1 when the position cannot be known. A failed query
// also gives -1 rather than an exception, so the caller can report the error that led to the
// question.
QCoro::Task<GcsUploader::SessionState> GcsUploader::queryGcsResumeOffset(QString sessionUri, qint64 size) {
    try {
        HttpRequest r;
        r.method = "PUT";
        r.url = QUrl(sessionUri);
        r.headers = {{"Content-Range", "bytes */" + QByteArray::number(size)}, {"Content-Length", "0"}};
        r.accept = [](int s) { return s == 200 || s == 201 || s == 308 || s == 404; };
        r.receiveTimeoutMs = 30000;
        const HttpResponse answer = co_await m_client.send(r);
        // A complete session carries offset size, so the caller's test for a negative offset lets
        // it through.
        if (answer.status == 200 || answer.status == 201) co_return SessionState{true, size, resumableResourceSize(answer)};
        // 404 means the session is gone, and more than one Range header gives no single position
        // to trust.
        if (answer.status == 404 || answer.headerCount("range") > 1) co_return SessionState{false, -1};
        co_return SessionState{false, resumableConfirmedBytes(answer)};
    } catch (...) {
        co_return SessionState{false, -1};
    }
}

// Each round sends one chunk, learns how much the server holds and continues from there, so a part
// that was lost is sent again. The loop ends on a final answer whose size matches, or throws.
QCoro::Task<void> GcsUploader::uploadGcsResumable(QString token, QString localPath, QString remotePath, qint64 size,
                                                  ProgressSink progress) {
    const QString session = co_await startGcsResumableSession(token, remotePath, size);
    // Bytes the server has confirmed; it moves back if the server reports fewer than before.
    qint64 offset = 0;
    bool complete = false;
    int stalled = 0;
    while (!complete) {
        if (offset >= size) {
            // Every byte is stored but the server has not answered 200 or 201 yet: ask it.
            const SessionState state = co_await queryGcsResumeOffset(session, size);
            if (!state.complete) throw Exception(QStringLiteral("GCS resumable upload was not finalized by the server"));
            requireWholeObject(state.storedSize, size);
            break;
        }
        // Inclusive end, cut to the file: at offset 90 of 100 bytes, with a larger chunk size,
        // last is 99.
        const qint64 last = qMin(size, offset + kGcsChunkSize) - 1;
        // Kept for after the handler, because C++ does not allow co_await inside a catch block and
        // the recovery below has to await a query.
        std::exception_ptr failure;
        std::optional<HttpResponse> answer;
        try {
            // A named local, because the coroutine reads its captures through this closure, which
            // must live until the await ends. Each call builds a fresh request for the same range.
            auto attempt = [&]() -> QCoro::Task<HttpResponse> { co_return co_await putGcsChunk(session, localPath, offset, last, size); };
            answer = co_await withRetry<HttpResponse>(attempt);
        } catch (const HttpStatusError& e) {
            // A status below 500 is a refusal that asking for the offset would not change. From
            // 500 up, part of the chunk may have been stored, so the session is queried.
            if (e.status() < 500) throw;
            failure = std::current_exception();
        }
        qint64 next = offset;
        if (failure) {
            const SessionState state = co_await queryGcsResumeOffset(session, size);
            // Without a known position the original server error is more useful than the failed
            // query.
            if (state.offset < 0) std::rethrow_exception(failure);
            // The server may have stored the last chunk even though the answer to it was an error.
            if (state.complete) {
                requireWholeObject(state.storedSize, size);
                break;
            }
            // If bytes 100-199 fail with 503 and the server reports 150 held, the next chunk
            // starts at 150 and the stall count goes back to 0.
            next = state.offset;
        } else if (answer->status == 200 || answer->status == 201) {
            // The server ends the session on this answer: right only for the final chunk.
            if (last + 1 != size)
                throw Exception(QStringLiteral("GCS finalized the upload after %1 of %2 bytes — the object is incomplete. Upload the file again")
                                    .arg(last + 1)
                                    .arg(size));
            requireWholeObject(resumableResourceSize(*answer), size);
            complete = true;
            // Equals last + 1 here, so the checks below pass and the full size is reported.
            next = size;
        } else {
            // 308: the server says how much it holds; the rest is sent again.
            next = resumableConfirmedBytes(*answer);
        }
        // More than was sent would skip bytes the server never had.
        if (next > last + 1)
            throw Exception(QStringLiteral("GCS confirmed %1 bytes when %2 were sent — the object would be incomplete. Upload the file again")
                                .arg(next)
                                .arg(last + 1));
        // Counts rounds in a row without a new byte, after errors and 308 answers alike; any
        // progress starts it afresh.
        stalled = next > offset ? 0 : stalled + 1;
        if (stalled > kGcsMaxStalledResumes)
            throw Exception(QStringLiteral("GCS resumable upload made no progress after %1 attempts").arg(stalled));
        offset = next;
        if (!failure) progress(offset, size);
    }
    // Also covers the two breaks, which leave the loop before its own progress report.
    progress(size, size);
}

// Lists at most one object, which tests the key, the bucket name and the right to list in one
// request. An empty bucket passes, since only the status is looked at.
QCoro::Task<void> GcsUploader::testConnection() {
    const QString token = co_await fetchServiceAccountToken(m_client, m_config.serviceAccountJson);
    HttpRequest r;
    r.method = "GET";
    r.url = apiUrl(objectsPath(""), "maxResults=1");
    r.headers = {{"Authorization", "Bearer " + token.toUtf8()}};
    r.accept = [](int) { return true; };
    const HttpResponse answer = co_await m_client.send(r);
    if (answer.status != 200)
        throw Exception(QStringLiteral("GCS bucket \"%1\" not accessible (%2)").arg(m_config.bucket).arg(answer.status));
}

QCoro::Task<void> GcsUploader::dispose() {
    // Token requests, uploads and tests of this object all run on this client.
    m_client.close();
    co_return;
}

// The project comes from the key file itself, so no bucket or project has to be entered first.
// Problems in the JSON are reported before any request is made.
QCoro::Task<QStringList> listGcsBuckets(QString serviceAccountJson) {
    const QJsonDocument doc = QJsonDocument::fromJson(serviceAccountJson.toUtf8());
    if (!doc.isObject())
        throw Exception(QStringLiteral("GCS: Service Account JSON is invalid — paste the full JSON from Cloud Console → IAM → Service Accounts → Keys → Add Key."));
    const QJsonValue project = doc.object().value(QStringLiteral("project_id"));
    // A missing or null project falls through to the "missing" sentence below; a number or an
    // object is reported as a type error.
    if (!project.isUndefined() && !project.isNull() && !project.isString())
        throw Exception(QStringLiteral("type error: \"project_id\" is not text"));
    const QString projectId = project.toString().trimmed();
    if (projectId.isEmpty()) throw Exception(QStringLiteral("GCS: Service Account JSON is missing \"project_id\"."));
    const QString token = co_await fetchGcsBrowseToken(doc.object());
    HttpClient client;
    HttpRequest r;
    r.method = "GET";
    // The values are encoded here because apiUrl takes the query as it stands. The field filter
    // keeps the rest of each bucket's metadata out of the answer.
    r.url = apiUrl("/storage/v1/b", "project=" + percentEncodeComponent(projectId) +
                                        "&fields=" + percentEncodeComponent(QStringLiteral("items/name,nextPageToken")) +
                                        "&maxResults=1000");
    r.headers = {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/json"}};
    r.accept = [](int) { return true; };
    const HttpResponse answer = co_await client.send(r);
    const QString body = QString::fromUtf8(answer.body);
    // Tested before the general case, so that a missing role gets advice the user can follow
    // instead of the server's text.
    if (answer.status == 403)
        throw Exception(QStringLiteral("Access denied — grant the Storage Bucket Viewer role to this service account in GCP Console → IAM."));
    if (answer.status >= 400) throw Exception(QStringLiteral("GCS %1: %2").arg(answer.status).arg(gcsErrorMessage(body)));
    QStringList names;
    // An answer without "items", as for a project with no buckets, gives an empty list and no
    // error.
    const QJsonArray items = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("items")).toArray();
    for (const QJsonValue& item : items) names.append(item.toObject().value(QStringLiteral("name")).toString());
    co_return names;
}

}  // namespace fenwa
