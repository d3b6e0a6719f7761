/*
 * Lists the buckets of an access key and finds the region of one bucket, each with a single signed
 * GET through a client of its own. Both requests come from listRequest, which accepts every
 * status, so the callers judge the answer. The listing throws with a readable message, while the
 * region lookup turns every failure into an empty result.
 */
#include "cloud/providers/s3/s3_browse.h"

#include "cloud/transport/http_client.h"
#include "cloud/providers/s3/sigv4.h"
#include "cloud/transport/xml_text.h"
#include "core/errors.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace fenwa {

namespace {

HttpRequest listRequest(const QString& accessKey, const QString& secretKey, const QString& host, const QByteArray& query) {
    // One time is used for the date header and the signature; reading the clock twice could give
    // two seconds that do not match. The query must arrive in canonical form, because the same
    // bytes are signed and sent.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    HttpRequest r;
    r.method = "GET";
    QByteArray url = "https://" + host.toUtf8() + "/";
    if (!query.isEmpty()) url += '?' + query;
    r.url = QUrl::fromEncoded(url, QUrl::StrictMode);
    r.headers = {{"x-amz-date", amzDate(now).toUtf8()},
                 {"x-amz-content-sha256", kUnsignedPayload},
                 {"Authorization", signS3ListRequest(accessKey, s3DateStamp(now), amzDate(now), host, query, secretKey)}};
    r.accept = [](int) { return true; };
    return r;
}

// One character, 1 to 61 more and a last one make 3 to 63 in all. Two dots in a row would leave an
// empty host label.
bool validHostLabel(const QString& bucket) {
    static const QRegularExpression re(QStringLiteral("^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$"));
    return re.match(bucket).hasMatch() && !bucket.contains(QLatin1String(".."));
}

}  // namespace

QCoro::Task<QStringList> listS3Buckets(QString accessKey, std::optional<QString> endpoint, QString secretKey) {
    // The endpoint has to be a bare host, since listRequest puts the scheme in front of it.
    const QString host = endpoint && !endpoint->isEmpty() ? *endpoint : QString::fromLatin1(kS3GlobalHost);
    HttpClient client;
    const HttpResponse response = co_await client.send(listRequest(accessKey, secretKey, host, {}));
    const QString body = QString::fromUtf8(response.body);
    if (response.status == 403) throw Exception(QStringLiteral("Access denied — grant s3:ListAllMyBuckets to this IAM key."));
    if (response.status >= 400) {
        QString message = firstTagMatch(body, QStringLiteral("Message"));
        if (message.isEmpty()) message = body.isEmpty() ? QStringLiteral("unknown error") : body;
        throw Exception(QStringLiteral("S3 %1: %2").arg(response.status).arg(message));
    }
    QStringList names;
    // The lazy match ends at the nearest closing tag, so several names on one line stay apart. An
    // owner's DisplayName does not match.
    static const QRegularExpression re(QStringLiteral("<Name>(.*?)</Name>"));
    for (auto it = re.globalMatch(body); it.hasNext();) names.append(it.next().captured(1));
    co_return names;
}

std::optional<QString> regionFromLocationBody(const QString& body) {
    // The service writes the element with its namespace, and empty (often self-closed) for us-east-1.
    QXmlStreamReader reader(body);
    // An empty element sets this to an empty string, which differs from no value: the first means
    // the default region, the second that no element was found.
    std::optional<QString> region;
    while (!region && !reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("LocationConstraint"))
            region = reader.readElementText().trimmed();
    }
    if (!region) {
        // Not XML: the element written out plainly.
        static const QRegularExpression re(QStringLiteral("<LocationConstraint(?:\\s[^>]*)?>(.*?)</LocationConstraint>"));
        const auto m = re.match(body);
        if (!m.hasMatch()) return std::nullopt;
        region = m.captured(1).trimmed();
    }
    if (region->isEmpty()) return QStringLiteral("us-east-1");
    if (*region == QLatin1String("EU")) return QStringLiteral("eu-west-1");
    return region;
}

QCoro::Task<std::optional<QString>> detectS3BucketRegion(QString accessKey, QString bucket, QString secretKey) {
    // The bucket goes into the host name: anything but a valid bucket name stays out of it.
    if (!validHostLabel(bucket)) co_return std::nullopt;
    try {
        HttpClient client;
        const HttpResponse response = co_await client.send(
            listRequest(accessKey, secretKey, bucket + QLatin1Char('.') + QLatin1String(kS3GlobalHost), "location="));
        // An error body is not searched, so a refusal or redirect cannot pass for a region.
        if (response.status != 200) co_return std::nullopt;
        co_return regionFromLocationBody(QString::fromUtf8(response.body));
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace fenwa
