/*
 * Uploads a file to S3 or a compatible endpoint, with one PUT when it is small and as a multipart
 * upload otherwise. Credentials are checked once when the uploader is made, and each request is
 * then built and signed by signedRequest, which accepts every status so that its callers judge the
 * answer. A multipart upload runs in order through initiation, parts one after another and
 * completion, and a failure after the initiation leads to an abort. Where an answer is lost, the
 * bucket is asked what happened: a listing after an initiation, a HEAD after a completion.
 */
#include "cloud/providers/s3/s3_uploader.h"

#include "cloud/remote_path.h"
#include "cloud/transport/http_date.h"
#include "cloud/transport/xml_text.h"
#include "core/app_log.h"
#include "core/errors.h"
#include "core/units.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace fenwa {

namespace {

// Initiation times have milliseconds; the server's clocks may differ by a little.
constexpr qint64 kClockSlackMs = 50;

const QString kPublicDomain = QStringLiteral("amazonaws.com");

// Allows 3 to 63 characters. A host label may be neither empty nor begin or end with a hyphen, so
// "a..b", "a.-b" and "a-.b" are refused.
bool validHostBucket(const QString& bucket) {
    static const QRegularExpression re(QStringLiteral("^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$"));
    return re.match(bucket).hasMatch() && !bucket.contains(QLatin1String("..")) &&
           !bucket.contains(QLatin1String(".-")) && !bucket.contains(QLatin1String("-."));
}

// Single hyphens may only stand between groups: "us-east-1" passes, "us--east" and "-us" do not.
// Without dots or slashes the region stays one label of the host name.
bool validRegion(const QString& region) {
    static const QRegularExpression re(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    return re.match(region).hasMatch();
}

// Takes a host name or a bracketed IPv6 address, each with an optional port. "storage.local:9000"
// passes; a path, a user name or a scheme does not.
bool validEndpoint(const QString& endpoint) {
    static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*|\\[[0-9A-Fa-f:.]+\\])(:[0-9]{1,5})?$"));
    return re.match(endpoint).hasMatch();
}

// Path and query must already be percent-encoded. They are the bytes that were signed, and
// encoding them again would make the signature wrong.
QUrl httpsUrl(const QString& host, const QByteArray& path, const QByteArray& query) {
    QByteArray text = "https://" + host.toUtf8() + path;
    if (!query.isEmpty()) text += '?' + query;
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// The quotes around the value are removed. The result is empty when neither the XML parser nor the
// plain text search finds the element.
QString completeEtag(const QString& body) {
    if (const auto parsed = xmlFirstElementText(body, QStringLiteral("ETag")))
        return parsed->trimmed().remove(QLatin1Char('"'));
    static const QRegularExpression re(QStringLiteral("<ETag>\"?([^\"<]+)\"?</ETag>"));
    const auto m = re.match(body);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The ETag that completing these parts gives ("<md5 of the parts' MD5s>-<count>"), or empty when a
// part's ETag is not an MD5 (encrypted objects).
QString multipartEtag(const QList<S3Uploader::Part>& parts) {
    static const QRegularExpression md5(QStringLiteral("^[0-9a-fA-F]{32}$"));
    QByteArray digests;
    for (const S3Uploader::Part& p : parts) {
        const QString hex = QString::fromLatin1(p.etag).remove(QLatin1Char('"'));
        if (!md5.match(hex).hasMatch()) return {};
        // The outer MD5 runs over the raw digests in part order, not over their hex text: three
        // parts give 48 bytes to hash and the suffix "-3".
        digests += QByteArray::fromHex(hex.toLatin1());
    }
    return QString::fromLatin1(QCryptographicHash::hash(digests, QCryptographicHash::Md5).toHex()) +
           QLatin1Char('-') + QString::number(parts.size());
}

// Yields the unfinished uploads of exactly this key. The listing is asked for by prefix, so for
// "a.txt" it can also hold "a.txt.bak", which the comparison at the end of each entry drops.
QList<S3Uploader::PendingUpload> pendingUploadsOf(const QString& xml, const QString& key) {
    QList<S3Uploader::PendingUpload> out;
    QXmlStreamReader r(xml);
    S3Uploader::PendingUpload upload;
    QString uploadKey;
    bool inUpload = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("Upload")) {
            inUpload = true;
            // Starting afresh keeps an entry that lacks a field from inheriting it from the entry
            // before.
            upload = {};
            uploadKey.clear();
        } else if (r.isStartElement() && inUpload) {
            if (r.name() == QLatin1String("Key")) uploadKey = r.readElementText();
            else if (r.name() == QLatin1String("UploadId")) upload.id = r.readElementText();
            else if (r.name() == QLatin1String("Initiated"))
                upload.initiated = QDateTime::fromString(r.readElementText(), Qt::ISODateWithMs);
        } else if (r.isEndElement() && r.name() == QLatin1String("Upload")) {
            inUpload = false;
            // An entry without an id could not be aborted, and one without a time could not be
            // matched to a lost initiation.
            if (uploadKey == key && !upload.id.isEmpty() && upload.initiated.isValid()) out.append(upload);
        }
    }
    // A list cut short throws and is not returned in part, since decisions about aborting rest on
    // it.
    if (r.hasError()) throw Exception(QStringLiteral("unreadable list of multipart uploads"));
    return out;
}

}  // namespace

qint64 s3PartSize(qint64 fileSize) {
    qint64 part = kS3PartSize;
    // Both divisions round up. When the default size would need too many parts, the smallest
    // sufficient size is rounded up to a whole MiB, so a need of 10.2 MiB gives parts of 11 MiB.
    // Rounding down could exceed the part limit again.
    if ((fileSize + part - 1) / part > kS3MaxParts) {
        const qint64 needed = (fileSize + kS3MaxParts - 1) / kS3MaxParts;
        part = (needed + kMiB - 1) / kMiB * kMiB;
    }
    return part;
}

std::optional<QString> bareS3Endpoint(const QString& endpoint) {
    QString e = endpoint.trimmed();
    if (e.isEmpty()) return std::nullopt;
    if (e.startsWith(u"http://")) e = e.mid(7);
    else if (e.startsWith(u"https://")) e = e.mid(8);
    if (e.endsWith(u'/')) e.chop(1);
    return e;
}

// Falls back step by step: the parsed element, a plain text search, the whole body, and a fixed
// text when the body is empty.
QString s3ErrorMessage(const QString& body) {
    QString message;
    if (const auto parsed = xmlFirstElementText(body, QStringLiteral("Message")))
        message = *parsed;
    else
        message = firstTagMatch(body, QStringLiteral("Message"));
    if (!message.isEmpty()) return message;
    return body.isEmpty() ? QStringLiteral("unknown error") : body;
}

std::shared_ptr<S3Uploader> S3Uploader::fromCredentials(const CredentialMap& c) {
    Config cfg;
    cfg.accessKey = c.value(QStringLiteral("accessKey")).trimmed();
    cfg.secretKey = c.value(QStringLiteral("secretKey")).trimmed();
    cfg.region = c.value(QStringLiteral("region")).trimmed();
    cfg.bucket = c.value(QStringLiteral("bucket")).trimmed();
    // Both keys may have been pasted into one field: "key1,abc" with no secret gives the access
    // key "key1" and the secret "abc". A secret entered in its own field wins. This has to come
    // before the checks for empty values.
    const qsizetype comma = cfg.accessKey.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        const QString secret = cfg.accessKey.mid(comma + 1).trimmed();
        cfg.accessKey = cfg.accessKey.left(comma).trimmed();
        if (cfg.secretKey.isEmpty() && !secret.isEmpty()) cfg.secretKey = secret;
    }
    if (cfg.accessKey.isEmpty()) throw Exception(QStringLiteral("S3: Access Key is required"));
    if (cfg.secretKey.isEmpty()) throw Exception(QStringLiteral("S3: Secret Key is required"));
    if (cfg.region.isEmpty()) throw Exception(QStringLiteral("S3: Region is required (e.g. us-east-1)"));
    if (cfg.bucket.isEmpty()) throw Exception(QStringLiteral("S3: Bucket name is required"));

    const std::optional<QString> endpoint = bareS3Endpoint(c.value(QStringLiteral("endpoint")));
    // With an endpoint of its own the bucket goes into the path, percent-encoded, so the host name
    // rules for bucket and region are applied only in the other branch. The field is set only when
    // there is a host, which lets pathStyle test its mere presence.
    if (endpoint && !endpoint->isEmpty()) {
        if (!validEndpoint(*endpoint))
            throw Exception(QStringLiteral("S3: Endpoint \"%1\" is invalid — enter a host name with an optional port").arg(*endpoint));
        cfg.endpoint = endpoint;
    } else {
        // Both go into the public host name.
        if (!validRegion(cfg.region))
            throw Exception(QStringLiteral("S3: Region \"%1\" is invalid (e.g. us-east-1)").arg(cfg.region));
        if (!validHostBucket(cfg.bucket))
            throw Exception(QStringLiteral("S3: Bucket name \"%1\" is invalid — use 3–63 lowercase letters, digits, dots and hyphens").arg(cfg.bucket));
    }
    const QString storageClass = c.value(QStringLiteral("storageClass")).trimmed();
    cfg.storageClass = storageClass.isEmpty() ? QStringLiteral("STANDARD") : storageClass;
    return std::make_shared<S3Uploader>(cfg);
}

S3Uploader::S3Uploader(Config config) : m_config(std::move(config)) {}

S3Uploader::~S3Uploader() { m_client.forceClose(); }

// The wildcard certificate of the public service covers one label, so a bucket such as "my.data"
// cannot stand in front of the host and goes into the path.
bool S3Uploader::pathStyle() const { return m_config.endpoint || m_config.bucket.contains(QLatin1Char('.')); }

QString S3Uploader::s3Host() const {
    // The signed host is the Host header on the wire, which leaves out the default port.
    if (m_config.endpoint)
        return m_config.endpoint->endsWith(QLatin1String(":443")) ? m_config.endpoint->chopped(4) : *m_config.endpoint;
    // The bucket is part of the host only when it is absent from the path; s3ObjectPath and
    // s3BucketPath make the same choice through pathStyle.
    if (pathStyle()) return QStringLiteral("s3.") + m_config.region + QLatin1Char('.') + kPublicDomain;
    return m_config.bucket + QStringLiteral(".s3.") + m_config.region + QLatin1Char('.') + kPublicDomain;
}

// The result is encoded and goes unchanged into both the URL and the signature.
QByteArray S3Uploader::s3ObjectPath(const QString& key) const {
    const QByteArray encodedKey = encodeRemotePath(key);
    if (pathStyle()) return '/' + percentEncodeUnreserved(m_config.bucket) + '/' + encodedKey;
    return '/' + encodedKey;
}

QByteArray S3Uploader::s3BucketPath() const {
    if (pathStyle()) return '/' + percentEncodeUnreserved(m_config.bucket) + '/';
    return "/";
}

QByteArray S3Uploader::authorization(const QDateTime& now, const QByteArray& method, const QByteArray& path,
                                     const QByteArray& query, bool withStorageClass) const {
    // An empty class means that the header is not signed. The condition must stay the same as in
    // signedRequest, because a storage class header sent but not signed, or signed but not sent,
    // makes the server refuse the request.
    const QString storageClass =
        withStorageClass && m_config.storageClass != QLatin1String("STANDARD") ? m_config.storageClass : QString();
    return signS3Request({m_config.accessKey, m_config.secretKey, m_config.region}, s3DateStamp(now), amzDate(now),
                         s3Host(), method, path, storageClass, query);
}

HttpRequest S3Uploader::signedRequest(const QByteArray& method, const QByteArray& path, const QByteArray& query,
                                      bool withStorageClass) const {
    // The headers and the signature share this one time. Each call signs with the current time, so
    // a request built anew for a retry does not carry an old date.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    HttpRequest r;
    r.method = method;
    r.url = httpsUrl(s3Host(), path, query);
    r.headers = {{"x-amz-date", amzDate(now).toUtf8()},
                 {"x-amz-content-sha256", kUnsignedPayload},
                 {"Authorization", authorization(now, method, path, query, withStorageClass)}};
    if (withStorageClass && m_config.storageClass != QLatin1String("STANDARD"))
        r.headers.append(std::pair<QByteArray, QByteArray>("x-amz-storage-class", m_config.storageClass.toUtf8()));
    r.accept = [](int) { return true; };
    return r;
}

QCoro::Task<void> S3Uploader::uploadStream(QString localPath, QString remotePath, qint64 size, ProgressSink progress) {
    try {
        // An empty file goes this way, so the part loop does not have to deal with a size of zero.
        // The multipart branch gets the plain key because it also needs it to search the listing.
        if (size < kS3SinglePutLimit)
            co_await putS3Object(localPath, s3ObjectPath(remotePath), size, progress);
        else
            co_await uploadS3Multipart(localPath, remotePath, size, progress);
    } catch (...) {
        throw Exception(QStringLiteral("S3 upload failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> S3Uploader::putS3Object(QString localPath, QByteArray path, qint64 size, ProgressSink progress) {
    // One signature serves every attempt; the body streams from disk each time.
    HttpRequest request = signedRequest("PUT", path, {}, true);
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/octet-stream"));
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Length", QByteArray::number(size)));
    request.file = FileBody{localPath, 0, size};
    // Lambdas stay out of co_await expressions: g++ 12 destroys such temporaries twice.
    auto attempt = [&]() -> QCoro::Task<QByteArray> {
        const HttpResponse response = co_await m_client.send(request);
        const QString body = QString::fromUtf8(response.body);
        if (response.status >= 500 || response.status == 429)
            throw HttpStatusError(response.status, response.body, QStringLiteral("S3 error %1 (retryable)").arg(response.status));
        if (response.status < 200 || response.status > 299)
            throw HttpStatusError(response.status, response.body,
                                  QStringLiteral("S3 error %1: %2").arg(response.status).arg(s3ErrorMessage(body)));
        co_return response.header("etag");
    };
    const QByteArray etag = co_await withRetry<QByteArray>(attempt);
    // The status was already a success, so a missing ETag only leaves a warning here. A part
    // without one is an error, because the completion has to name it.
    if (etag.isEmpty())
        appLog(QStringLiteral("S3"), QStringLiteral("WARNING: PUT succeeded but no ETag returned — upload likely succeeded; re-upload if you want to verify integrity."));
    progress(size, size);
}

// Sends the parts one at a time and completes them. The initiation stands before the try block:
// when it fails there is no id to abort, and it cleans up after its own lost attempts.
QCoro::Task<void> S3Uploader::uploadS3Multipart(QString localPath, QString key, qint64 size, ProgressSink progress) {
    const QByteArray path = s3ObjectPath(key);
    const QString uploadId = co_await initiateS3Multipart(path, key);
    // The failure is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the abort has to be awaited.
    std::exception_ptr failure;
    try {
        const qint64 partSize = s3PartSize(size);
        QList<Part> parts;
        qint64 sent = 0;
        // Numbers start at 1, as S3 demands. A file of 20 MiB in parts of 8 MiB is sent as 8, 8
        // and 4.
        for (int number = 1; sent < size; ++number) {
            const qint64 length = qMin(size - sent, partSize);
            // The lambda reads the loop's variables by reference. They change only after withRetry
            // has returned, so every attempt sends the same range under the same number and
            // replaces what an earlier attempt stored. Each attempt is signed anew.
            auto attempt = [&]() -> QCoro::Task<QByteArray> {
                co_return co_await uploadS3Part(path, uploadId, number, localPath, sent, length);
            };
            const QByteArray etag = co_await withRetry<QByteArray>(attempt);
            parts.append(Part{number, etag});
            sent += length;
            progress(sent, size);
        }
        // A failed completion also ends in the handler below, so the parts are aborted then too.
        co_await completeS3Multipart(path, uploadId, parts, size);
        progress(size, size);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // After a successful abort the caller sees the original failure unchanged. Otherwise the parts
    // may stay and cost money, which the user is told in addition to the cause.
    if (co_await abortS3Multipart(path, uploadId)) std::rethrow_exception(failure);
    appLog(QStringLiteral("S3"), QStringLiteral("WARNING: failed to abort multipart upload %1 — orphaned parts may accumulate in bucket \"%2\"")
                                     .arg(uploadId, m_config.bucket));
    throw Exception(QStringLiteral("S3 upload failed: ") + errorText(failure) +
                    QStringLiteral("\n\nAdditionally, the multipart upload could not be aborted. Orphaned parts may accumulate in your bucket and incur storage costs. Use the AWS Console → S3 → bucket → Management → Lifecycle rules to auto-delete incomplete multipart uploads."));
}

// An initiation goes out once; when its answer is lost the server may still have made the upload.
// It is then sent again, and afterwards the uploads of the key that the server made while a lost
// attempt was on its way are aborted. Nothing else is: another client's upload of the same key goes
// on (when it began too close to tell apart, this client's lost one is left too, with a warning),
// and an initiation that was answered costs no listing.
QCoro::Task<QString> S3Uploader::initiateS3Multipart(QByteArray path, QString key) {
    // Holds one time window for each attempt without an answer, later compared with the times in
    // the server's listing.
    QList<Sending> lost;
    std::optional<Sending> answered;
    std::exception_ptr failure;
    QString id;
    for (int attempt = 1;; ++attempt) {
        const QDateTime asked = QDateTime::currentDateTimeUtc();
        try {
            QCoro::Task<HttpResponse> sending = sendS3Initiation(path);
            const HttpResponse response = co_await sending;
            id = initiatedUploadId(response);
            answered = Sending{response.requestWritten, response.answerBegan};
            break;
        } catch (...) {
            failure = std::current_exception();
        }
        // A failure that came with an answer ends the loop at once. Windows of earlier lost
        // attempts are still dealt with below.
        if (!isFailureWithoutAnswer(failure)) break;
        // From when the request went out (it may have waited for a connection first).
        QDateTime sent = asked;
        // Rethrowing is the way to look inside the stored exception. When it holds no time of
        // writing, the time before the call stands, which only makes the window wider.
        try {
            std::rethrow_exception(failure);
        } catch (const HttpError& e) {
            if (e.requestWritten().isValid()) sent = e.requestWritten();
        } catch (...) {
        }
        lost.append(Sending{sent, QDateTime::currentDateTimeUtc()});
        // At most three requests go out, and there is no pause after the last.
        if (attempt >= 3) break;
        co_await detail::retryPause(attempt);
    }
    if (!lost.isEmpty()) {
        // The clean-up runs whether or not an attempt succeeded. The id in use is passed along so
        // that it is not aborted with the others.
        const std::optional<QString> ownId = answered ? std::optional<QString>(id) : std::nullopt;
        co_await abortLostInitiations(path, key, lost, ownId, answered);
    }
    if (!answered) std::rethrow_exception(failure);
    co_return id;
}

// Finds the uploads left by lost initiations and aborts them. When own times are unknown both
// optional arguments are empty; an id must always come with its window, as the window is read
// without a check. Problems are logged and not thrown, so the initiation's own result stands.
QCoro::Task<void> S3Uploader::abortLostInitiations(QByteArray path, QString key, QList<Sending> lost,
                                                   std::optional<QString> ownId, std::optional<Sending> own) {
    QList<PendingUpload> listed;
    // Server time = local time + skew, with the skew between lo and hi (milliseconds).
    std::optional<std::pair<qint64, qint64>> skew;
    try {
        const QByteArray query = s3CanonicalQuery({{QStringLiteral("prefix"), key}, {QStringLiteral("uploads"), QString()}});
        HttpRequest request = signedRequest("GET", s3BucketPath(), query, false);
        const HttpResponse response = co_await m_client.send(request);
        // These two local times enclose the moment at which the Date header was written. Asked at
        // 10.2 s and answered at 10.4 s with a Date of 12 s, the skew lies between 1600 and 2800
        // ms, or 1550 and 2850 with the slack.
        const QDateTime asked = response.requestWritten, answeredAt = response.answerBegan;
        if (response.status != 200) throw HttpStatusError(response.status, response.body);
        listed = pendingUploadsOf(QString::fromUtf8(response.body), key);
        // The Date header has whole seconds and was written while the listing was on its way.
        if (const auto served = parseHttpDate(response.header("date")))
            skew = std::pair(answeredAt.msecsTo(*served) - kClockSlackMs, asked.msecsTo(*served) + 1000 + kClockSlackMs);
        // This client's own upload was initiated while its request was on its way: a far closer bound.
        for (const PendingUpload& u : listed) {
            if (!ownId || u.id != *ownId) continue;
            // Sent at 5.000 s, answered at 5.080 s and listed as begun at 6.930 s, the own upload
            // puts the skew between 1800 and 1980 ms, slack included.
            const std::pair<qint64, qint64> mine{own->ended.msecsTo(u.initiated) - kClockSlackMs,
                                                 own->sent.msecsTo(u.initiated) + kClockSlackMs};
            // Two ranges without a common value cannot both be right, so nothing is aborted on
            // their strength.
            if (skew && (mine.first > skew->second || mine.second < skew->first))
                throw Exception(QStringLiteral("the server's times disagree"));
            // Only offsets that fit both bounds remain.
            skew = skew ? std::pair(std::max(skew->first, mine.first), std::min(skew->second, mine.second)) : mine;
        }
        // Without a Date header and without the own upload in the list, local and server times
        // cannot be compared.
        if (!skew) throw Exception(QStringLiteral("the server's answer gave no time"));
    } catch (...) {
        appLog(QStringLiteral("S3"), QStringLiteral("WARNING: could not tell which multipart uploads of a lost initiation "
                                                    "were made in bucket \"%1\": %2")
                                         .arg(m_config.bucket, errorText(std::current_exception())));
        // In doubt every upload is left alone: orphaned parts cost storage, but a wrong abort
        // would destroy another client's upload.
        co_return;
    }
    const LostInitiationUploads found = uploadsOfLostInitiations(lost, *skew, listed, ownId);
    if (!found.unclear.isEmpty())
        appLog(QStringLiteral("S3"), QStringLiteral("WARNING: left multipart uploads %1 in bucket \"%2\": another upload of the "
                                                    "same key began while a lost initiation was on its way")
                                         .arg(found.unclear.join(QStringLiteral(", ")), m_config.bucket));
    for (const QString& id : found.made) {
        const bool aborted = co_await abortS3Multipart(path, id);
        appLog(QStringLiteral("S3"), aborted ? QStringLiteral("aborted multipart upload %1 of an initiation whose answer was lost").arg(id)
                                             : QStringLiteral("WARNING: failed to abort multipart upload %1 of a lost initiation in bucket \"%2\"")
                                                   .arg(id, m_config.bucket));
    }
}

// Decides which listed uploads came from the lost initiations, given the range in which the clock
// offset lies. It only computes; the aborting is left to the caller.
LostInitiationUploads uploadsOfLostInitiations(const QList<S3Uploader::Sending>& lost, std::pair<qint64, qint64> skew,
                                               const QList<S3Uploader::PendingUpload>& listed,
                                               const std::optional<QString>& ownId) {
    // Under one offset each lost initiation explains the uploads made while it was on its way. The
    // offset that explains the most initiations is taken when it is the only explanation of that
    // size; another (another client's upload one offset away) leaves every upload it names unclear.
    struct Span {
        qint64 from, to;  // offsets under which the initiation was on its way when the upload began
        int initiation;
        QString id;
    };
    QList<Span> spans;
    for (int i = 0; i < lost.size(); ++i)
        for (const S3Uploader::PendingUpload& u : listed) {
            if (ownId && u.id == *ownId) continue;
            // An initiation on its way from 10.000 to 10.300 s explains an upload begun at server
            // time 12.000 s for offsets from 1700 to 2000 ms, widened by the slack to 1650 and
            // 2050 and then cut to the known range.
            const qint64 from = std::max(skew.first, lost[i].ended.msecsTo(u.initiated) - kClockSlackMs);
            const qint64 to = std::min(skew.second, lost[i].sent.msecsTo(u.initiated) + kClockSlackMs);
            // An empty range means that no possible offset lets this initiation have made this
            // upload.
            if (from <= to) spans.append(Span{from, to, i, u.id});
        }
    int best = 0;
    QList<QStringList> explanations;  // the distinct sets of uploads that explain `best` initiations
    // Trying the start of each span is enough: going upwards, a further span joins only at its
    // start, so the largest number of explained initiations is reached at one of them.
    for (const Span& at : spans) {
        QList<QStringList> perInitiation(lost.size());
        for (const Span& s : spans)
            if (s.from <= at.from && at.from <= s.to) perInitiation[s.initiation].append(s.id);
        int explained = 0;
        QStringList ids;
        for (const QStringList& made : std::as_const(perInitiation)) {
            // An initiation counts once, however many uploads fall into its window.
            explained += made.isEmpty() ? 0 : 1;
            ids += made;
        }
        // Sorting lets the same set found from two starting points compare as equal.
        ids.sort();
        if (explained < best) continue;
        // A better explanation makes the sets collected so far worthless.
        if (explained > best) {
            best = explained;
            explanations.clear();
        }
        if (!explanations.contains(ids)) explanations.append(ids);
    }
    // Clear: a single explanation, with one upload per initiation it explains.
    const bool clear = explanations.size() == 1 && explanations.front().size() == best;
    LostInitiationUploads out;
    QStringList& into = clear ? out.made : out.unclear;
    // Results follow the order of the listing, and each id is entered once.
    for (const S3Uploader::PendingUpload& u : listed)
        for (const QStringList& ids : std::as_const(explanations))
            if (ids.contains(u.id) && !into.contains(u.id)) into.append(u.id);
    return out;
}

QCoro::Task<HttpResponse> S3Uploader::sendS3Initiation(QByteArray path) {
    // The storage class is given here and not with the parts, which belong to the upload this
    // request creates.
    HttpRequest request = signedRequest("POST", path, "uploads=", true);
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Length", "0"));
    // Each copy that reaches the server makes another upload. Repeating is left to
    // initiateS3Multipart, which records a window for every lost attempt.
    request.sendOnce = true;
    co_return co_await m_client.send(request);
}

QString S3Uploader::initiatedUploadId(const HttpResponse& response) const {
    const QString body = QString::fromUtf8(response.body);
    if (response.status != 200)
        throw Exception(QStringLiteral("S3 initiate multipart failed (%1): %2").arg(response.status).arg(s3ErrorMessage(body)));
    QString id;
    if (const auto parsed = xmlFirstElementText(body, QStringLiteral("UploadId")))
        id = *parsed;
    else
        id = firstTagMatch(body, QStringLiteral("UploadId"));
    // Without the id neither parts nor an abort could be addressed, so a success status alone is
    // not enough.
    if (id.isEmpty()) throw Exception(QStringLiteral("S3 initiate: no UploadId in response"));
    return id;
}

QCoro::Task<QByteArray> S3Uploader::uploadS3Part(QByteArray path, QString uploadId, int number, QString localPath,
                                                 qint64 offset, qint64 length) {
    const QByteArray query = s3CanonicalQuery({{QStringLiteral("partNumber"), QString::number(number)},
                                               {QStringLiteral("uploadId"), uploadId}});
    HttpRequest request = signedRequest("PUT", path, query, false);
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Length", QByteArray::number(length)));
    request.file = FileBody{localPath, offset, length};
    const HttpResponse response = co_await m_client.send(request);
    if (response.status != 200)
        throw HttpStatusError(response.status, response.body,
                              QStringLiteral("S3 upload part %1 failed (%2)").arg(number).arg(response.status));
    // The value is kept as the server sent it, quotes included, because the completion repeats it
    // and multipartEtag strips the quotes itself.
    const QByteArray etag = response.header("etag");
    if (etag.isEmpty()) throw Exception(QStringLiteral("S3 part %1: missing ETag in response").arg(number));
    co_return etag;
}

QCoro::Task<void> S3Uploader::completeS3Multipart(QByteArray path, QString uploadId, QList<Part> parts, qint64 size) {
    QByteArray xml = "<CompleteMultipartUpload>";
    // S3 wants the parts in ascending order, which holds because the upload loop appends them by
    // rising number.
    for (const Part& p : parts)
        xml += "<Part><PartNumber>" + QByteArray::number(p.number) + "</PartNumber><ETag>" + p.etag + "</ETag></Part>";
    xml += "</CompleteMultipartUpload>";
    HttpRequest request = signedRequest("POST", path, s3CanonicalQuery({{QStringLiteral("uploadId"), uploadId}}), false);
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/xml"));
    request.headers.append(std::pair<QByteArray, QByteArray>("Content-Length", QByteArray::number(xml.size())));
    request.body = xml;
    // A second copy would find the upload already used up and get a 404 although the first had
    // succeeded.
    request.sendOnce = true;
    std::optional<HttpResponse> answer;
    std::exception_ptr lost;
    try {
        answer = co_await m_client.send(request);
    } catch (...) {
        // Kept for after the handler, since the check of the object below has to be awaited.
        lost = std::current_exception();
    }
    if (lost && !isFailureWithoutAnswer(lost)) std::rethrow_exception(lost);
    // The server may have completed the upload without its answer arriving, or be answering a
    // second copy of this request: the object tells.
    const bool gone = answer && answer->status == 404 &&
                      xmlFirstElementText(QString::fromUtf8(answer->body), QStringLiteral("Code")) == QLatin1String("NoSuchUpload");
    // If the object is there in full, the upload counts as done. If not, a lost answer is thrown
    // again as it was, while a 404 goes on to the status check below and is reported there.
    if (lost || gone) {
        const bool complete = co_await s3ObjectIsComplete(path, size, parts);
        if (complete) co_return;
        if (lost) std::rethrow_exception(lost);
    }
    const HttpResponse& response = *answer;
    const QString body = QString::fromUtf8(response.body);
    if (response.status != 200)
        throw Exception(QStringLiteral("S3 complete multipart failed (%1): %2").arg(response.status).arg(s3ErrorMessage(body)));
    // S3 can send status 200 and still report an error in the body, so only an ETag with the
    // hyphen of a multipart object counts as success.
    const QString etag = completeEtag(body);
    if (etag.contains(QLatin1Char('-'))) co_return;
    if (!etag.isEmpty())
        throw Exception(QStringLiteral("S3 CompleteMultipartUpload returned unexpected ETag format (got: %1). Expected \"<md5>-<partCount>\". Re-upload the file if the object appears incomplete").arg(etag));
    throw Exception(QStringLiteral("S3 CompleteMultipartUpload returned no ETag — upload may be incomplete. Check the object in the S3 Console"));
}

// Compares the stored object with what was sent. It returns false also when the check itself
// fails, so an unconfirmed upload is not taken for a complete one.
QCoro::Task<bool> S3Uploader::s3ObjectIsComplete(QByteArray path, qint64 size, QList<Part> parts) {
    try {
        HttpRequest request = signedRequest("HEAD", path, {}, false);
        const HttpResponse response = co_await m_client.send(request);
        // The length is compared first; an older object under the same key often differs here
        // already.
        if (response.status != 200 || response.header("content-length") != QByteArray::number(size)) co_return false;
        const QString etag = QString::fromLatin1(response.header("etag")).remove(QLatin1Char('"'));
        const QString expected = multipartEtag(parts);
        // Where the parts' ETags are no MD5s the full value cannot be computed, and only the part
        // count is compared, such as the ending "-3" for three parts.
        co_return expected.isEmpty() ? etag.endsWith(QLatin1Char('-') + QString::number(parts.size())) : etag == expected;
    } catch (...) {
        appLog(QStringLiteral("S3"), QStringLiteral("could not check the completed object: ") + errorText(std::current_exception()));
        co_return false;
    }
}

// Reports failure as false and does not throw, because it runs while another error is being
// handled and must not replace it.
QCoro::Task<bool> S3Uploader::abortS3Multipart(QByteArray path, QString uploadId) {
    try {
        HttpRequest request = signedRequest("DELETE", path, s3CanonicalQuery({{QStringLiteral("uploadId"), uploadId}}), false);
        request.headers.append(std::pair<QByteArray, QByteArray>("Content-Length", "0"));
        const HttpResponse response = co_await m_client.send(request);
        co_return response.status == 204 || response.status == 200;
    } catch (...) {
        appLog(QStringLiteral("S3"), QStringLiteral("abort multipart error: ") + errorText(std::current_exception()));
        co_return false;
    }
}

// Sends a HEAD for the bucket, which transfers no objects. Such an answer has no body, so the
// messages are chosen by the status alone, and the special cases have to stand before the general
// check for 400 and above.
QCoro::Task<void> S3Uploader::testConnection() {
    const QByteArray path = s3BucketPath();
    HttpRequest request = signedRequest("HEAD", path, {}, false);
    const HttpResponse response = co_await m_client.send(request);
    const int s = response.status;
    if (s == 301 || s == 307)
        throw Exception(QStringLiteral("Bucket is in a different region. Redirected to: %1\nUpdate the Region field to match your bucket's actual region")
                            .arg(QString::fromUtf8(response.header("location"))));
    if (s == 403) throw Exception(QStringLiteral("Access denied — verify the Access Key has s3:ListBucket permission"));
    if (s == 404) throw Exception(QStringLiteral("Bucket \"%1\" not found — check bucket name and region").arg(m_config.bucket));
    if (s >= 400) throw Exception(QStringLiteral("S3 test failed (HTTP %1)").arg(s));
}

QCoro::Task<void> S3Uploader::dispose() {
    // The destructor makes the same call again, so closing the client twice has to remain
    // possible.
    m_client.forceClose();
    co_return;
}

}  // namespace fenwa
