/*
 * Stores files as blobs in an Azure container, authorised by a SAS query that is part of each
 * address. fromCredentials validates the stored fields; uploadStream then sends a small file in
 * one request, or a large one as blocks that a final block list joins into the blob. The URL
 * helpers expect parts that are already encoded, and the requests of one uploader share one
 * client, made on first use. testConnection and listAzureContainers only read, the latter with a
 * client of its own.
 */
#include "cloud/providers/azure/azure_blob_uploader.h"

#include "cloud/remote_path.h"
#include "core/errors.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrlQuery>

namespace fenwa {

namespace {

QString accountHost(const QString& account) { return account + QLatin1Char('.') + QLatin1String(kAzureBlobDomain); }

// Path and query must arrive percent-encoded: fromEncoded takes them as they are, so a "%2B"
// inside a SAS signature is not encoded a second time.
QUrl makeUrl(const QString& account, const QByteArray& path, const QString& query) {
    return QUrl::fromEncoded("https://" + accountHost(account).toUtf8() + path + query.toUtf8(), QUrl::TolerantMode);
}

// The lazy group stops at the first closing tag. An absent tag gives an empty string, which the
// caller leaves out of its message.
QString firstTrimmed(const QString& body, const QString& tag) {
    const QRegularExpression re(QStringLiteral("<%1>(.*?)</%1>").arg(tag));
    const auto m = re.match(body);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

}  // namespace

QByteArray azureBlockId(int index) {
    // Azure wants all block ids of a blob to have the same length, hence the zero padding. Index
    // 12 becomes "0000012" and then "MDAwMDAxMg==".
    return QString::number(index).rightJustified(7, QLatin1Char('0')).toUtf8().toBase64();
}

std::shared_ptr<AzureBlobUploader> AzureBlobUploader::fromCredentials(const CredentialMap& c) {
    Config cfg;
    cfg.account = c.value(QStringLiteral("account")).trimmed();
    if (cfg.account.isEmpty()) throw Exception(QStringLiteral("Azure: Storage account name is required"));
    // The account goes into the host name.
    static const QRegularExpression accountRe(QStringLiteral("^[a-z0-9]{3,24}$"));
    if (!accountRe.match(cfg.account).hasMatch())
        throw Exception(QStringLiteral("Azure: Storage account name \"%1\" is invalid — must be 3–24 lowercase letters and digits").arg(cfg.account));
    cfg.container = c.value(QStringLiteral("container")).trimmed();
    if (cfg.container.isEmpty()) throw Exception(QStringLiteral("Azure: Container name is required"));
    static const QRegularExpression containerRe(QStringLiteral("^[a-z0-9]([a-z0-9-]{1,61})[a-z0-9]$"));
    // The pattern's middle part of 1 to 61 characters plus the two ends makes 3 to 63. It would
    // still accept "a--b", so double hyphens are tested separately.
    if (!containerRe.match(cfg.container).hasMatch() || cfg.container.contains(QLatin1String("--")))
        throw Exception(QStringLiteral("Azure: Container name \"%1\" is invalid — must be 3–63 characters, lowercase letters/digits/hyphens only, no consecutive hyphens, and cannot start or end with a hyphen").arg(cfg.container));
    cfg.sasQuery = c.value(QStringLiteral("sasToken")).trimmed();
    if (cfg.sasQuery.isEmpty())
        throw Exception(QStringLiteral("Azure: SAS token is required — generate it in Azure Portal → Storage Account → Shared access signature → Generate SAS and connection string"));
    // Tokens are accepted with or without the "?". Storing them with it lets other code append
    // parameters with "&".
    if (!cfg.sasQuery.startsWith(QLatin1Char('?'))) cfg.sasQuery.prepend(QLatin1Char('?'));
    const QString tier = c.value(QStringLiteral("accessTier")).trimmed();
    cfg.accessTier = tier.isEmpty() ? QStringLiteral("Hot") : tier;
    return std::make_shared<AzureBlobUploader>(cfg);
}

AzureBlobUploader::AzureBlobUploader(Config config) : m_config(std::move(config)) {}

HttpClient& AzureBlobUploader::client() {
    if (!m_client) m_client = std::make_unique<HttpClient>(HttpTimeouts{30000, 0, 120000});
    return *m_client;
}

// extraQuery must begin with "&", because the SAS query in front of it has already opened the
// query with "?".
QUrl AzureBlobUploader::blobUrl(const QByteArray& encodedPath, const QByteArray& extraQuery) const {
    return makeUrl(m_config.account, '/' + m_config.container.toUtf8() + '/' + encodedPath,
                   m_config.sasQuery + QString::fromUtf8(extraQuery));
}

QCoro::Task<void> AzureBlobUploader::uploadStream(QString localPath, QString remotePath, qint64 size, ProgressSink progress) {
    try {
        const QByteArray path = encodeRemotePath(remotePath);
        // A file of exactly 64 MiB already goes up in blocks. An empty file takes the single
        // request, so the block loop is not entered with nothing to send.
        if (size < kAzureSinglePutLimit)
            co_await putAzureBlob(localPath, path, size, progress);
        else
            co_await uploadAzureBlocks(localPath, path, size, progress);
    } catch (...) {
        // The new exception no longer has the type of the HTTP error, which isRetryableError
        // depends on. Retries therefore have to sit inside the transfer, as in uploadAzureBlocks,
        // and not around this method.
        throw Exception(QStringLiteral("Azure upload failed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> AzureBlobUploader::putAzureBlob(QString localPath, QByteArray path, qint64 size, ProgressSink progress) {
    HttpRequest r;
    r.method = "PUT";
    r.url = blobUrl(path);
    r.headers = {{"x-ms-blob-type", "BlockBlob"},
                 {"Content-Type", "application/octet-stream"},
                 {"Content-Length", QByteArray::number(size)}};
    // "Hot" sends no tier header, which leaves the blob on the account's default tier.
    if (m_config.accessTier != QLatin1String("Hot"))
        r.headers.append(std::pair<QByteArray, QByteArray>("x-ms-access-tier", m_config.accessTier.toUtf8()));
    // The body is bound to the size measured before the transfer, so it agrees with the
    // Content-Length header.
    r.file = FileBody{localPath, 0, size};
    r.onBytesWritten = [progress, size](qint64 written) { progress(written, size); };
    // Not sendOnce: a copy sent after a lost answer stores the same bytes under the same name.
    co_await client().send(r);
    progress(size, size);
}

QCoro::Task<void> AzureBlobUploader::putAzureBlock(QByteArray path, QByteArray id, QString localPath, qint64 offset,
                                                   qint64 length) {
    HttpRequest r;
    r.method = "PUT";
    // The base64 id can end in "=", which has to be escaped inside a query: "MDAwMDAxMg==" is sent
    // as "MDAwMDAxMg%3D%3D".
    r.url = blobUrl(path, "&comp=block&blockid=" + percentEncodeComponent(QString::fromLatin1(id)));
    r.headers = {{"Content-Type", "application/octet-stream"}, {"Content-Length", QByteArray::number(length)}};
    r.file = FileBody{localPath, offset, length};
    // Put Block answers 201 once the block is stored; no other status is accepted.
    r.accept = [](int s) { return s == 201; };
    r.receiveTimeoutMs = 300000;
    co_await client().send(r);
}

QCoro::Task<void> AzureBlobUploader::uploadAzureBlocks(QString localPath, QByteArray path, qint64 size, ProgressSink progress) {
    QList<QByteArray> ids;
    qint64 sent = 0;
    // `sent` is both the loop's end condition and the offset of the next block. A 70 MiB file
    // gives 17 blocks of 4 MiB and a last one of 2 MiB, so 18 ids.
    for (int i = 0; sent < size; ++i) {
        const qint64 length = qMin(size - sent, kAzureBlockSize);
        const QByteArray id = azureBlockId(i);
        ids.append(id);
        // The lambda refers to locals of this frame, which stay alive while withRetry is awaited.
        // `sent` moves on only after success, so a repeated attempt sends the same range under the
        // same id and replaces whatever an earlier attempt left.
        auto attempt = [&]() -> QCoro::Task<void> { co_await putAzureBlock(path, id, localPath, sent, length); };
        co_await withRetry<void>(attempt);
        sent += length;
        progress(sent, size);
    }

    // Uploaded blocks are not part of the blob until this list is committed. The order of the ids
    // is the order of the content, and "Latest" selects the most recently uploaded block of each
    // id.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BlockList>";
    for (const QByteArray& id : ids) xml += "<Latest>" + id + "</Latest>";
    xml += "</BlockList>";
    HttpRequest commit;
    commit.method = "PUT";
    commit.url = blobUrl(path, "&comp=blocklist");
    commit.headers = {{"Content-Type", "application/xml"},
                      {"Content-Length", QByteArray::number(xml.size())},
                      {"x-ms-blob-content-type", "application/octet-stream"}};
    // The tier belongs to the blob, not to its blocks, so it is set on the commit.
    if (m_config.accessTier != QLatin1String("Hot"))
        commit.headers.append(std::pair<QByteArray, QByteArray>("x-ms-access-tier", m_config.accessTier.toUtf8()));
    commit.body = xml;
    commit.accept = [](int s) { return s == 201; };
    co_await client().send(commit);

    // Size check; any outcome but a differing size is let pass.
    std::optional<qint64> blobSize;
    try {
        HttpRequest head;
        head.method = "HEAD";
        head.url = blobUrl(path);
        head.accept = [](int s) { return s == 200; };
        const HttpResponse answer = co_await client().send(head);
        bool ok = false;
        const qint64 n = answer.header("content-length").toLongLong(&ok);
        // The length counts only if it parses as a number and the header occurs exactly once;
        // otherwise blobSize stays empty and nothing is compared.
        if (ok && answer.headerCount("content-length") == 1) blobSize = n;
    } catch (...) {
    }
    if (blobSize && *blobSize != size)
        throw Exception(QStringLiteral("Azure block upload integrity check failed — expected %1 bytes but blob is %2 bytes. Re-upload the file")
                            .arg(size).arg(*blobSize));
    progress(size, size);
}

void AzureBlobUploader::checkAzureSasExpiry() const {
    // The host is a placeholder: it only makes the SAS query part of a complete URL that QUrl can
    // parse.
    const QUrl url(QStringLiteral("https://x/") + m_config.sasQuery);
    if (!url.isValid()) return;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("se"))) return;
    const QString value = query.queryItemValue(QStringLiteral("se"), QUrl::FullyDecoded);
    const QDateTime expiry = QDateTime::fromString(value, Qt::ISODateWithMs);
    // An expiry that cannot be parsed raises no error here; the service then decides whether to
    // accept the token.
    if (!expiry.isValid()) return;
    if (expiry < QDateTime::currentDateTimeUtc())
        throw Exception(QStringLiteral("Azure SAS token has expired (expiry: %1). Generate a new SAS token in Azure Portal → Storage Account → Shared access signature").arg(value));
}

QCoro::Task<void> AzureBlobUploader::testConnection() {
    // An expired token is reported before any request is sent, with a message that names the
    // expiry.
    checkAzureSasExpiry();
    HttpRequest r;
    r.method = "GET";
    // Listing a single blob keeps the answer small while still testing account, container and the
    // SAS's List permission together.
    r.url = makeUrl(m_config.account, '/' + m_config.container.toUtf8(),
                    m_config.sasQuery + QStringLiteral("&restype=container&comp=list&maxresults=1"));
    int status = 0;
    QString failure;
    try {
        const HttpResponse answer = co_await client().send(r);
        status = answer.status;
    } catch (const HttpStatusError& e) {
        // Exceptions thrown inside this handler are not caught by the one after it, so the 403 and
        // 404 messages leave as they are, without the "connection failed" text added further down.
        if (e.status() == 403)
            throw Exception(QStringLiteral("Azure SAS token denied (403). Ensure the token includes List (l) + Write (w) permissions and has not expired"));
        if (e.status() == 404)
            throw Exception(QStringLiteral("Azure container \"%1\" not found. Check the storage account name and container name").arg(m_config.container));
        failure = e.message();
    } catch (const Exception& e) {
        failure = e.message();
    }
    if (!failure.isEmpty())
        throw Exception(QStringLiteral("Azure connection failed: %1 — check the storage account name and your internet connection").arg(failure));
    if (status != 200)
        throw Exception(QStringLiteral("Azure container \"%1\" returned %2. Check the container name and SAS token").arg(m_config.container).arg(status));
}

QCoro::Task<void> AzureBlobUploader::dispose() {
    // client() creates the client if no request has needed it yet, so disposing an unused uploader
    // works too.
    client().close();
    co_return;
}

QCoro::Task<QStringList> listAzureContainers(QString account, QString sas) {
    // The address below opens its query with "?comp=list&", so a "?" in front of the token would
    // end up inside the parameters.
    if (sas.startsWith(QLatin1Char('?'))) sas.remove(0, 1);
    static const QRegularExpression accountRe(QStringLiteral("^[a-z0-9]{3,24}$"));
    if (!accountRe.match(account).hasMatch())
        throw Exception(QStringLiteral("Azure: Storage account name \"%1\" is invalid — must be 3–24 lowercase letters and digits").arg(account));
    HttpClient client;
    HttpRequest r;
    r.method = "GET";
    r.url = makeUrl(account, "/", QStringLiteral("?comp=list&") + sas);
    // Every status is accepted so that the body of an error answer can be read for its code and
    // message.
    r.accept = [](int) { return true; };
    const HttpResponse answer = co_await client.send(r);
    const QString body = QString::fromUtf8(answer.body);
    // Tested before the general branch for 400 and above, which would otherwise also take these
    // two statuses.
    if (answer.status == 401 || answer.status == 403)
        throw Exception(QStringLiteral("Azure SAS token lacks list-containers permission.\nGenerate a new SAS token in Azure Portal → Storage Account → Shared access signature with:\n  • Allowed services: Blob (ss=b)\n  • Allowed resource types: Service (srt=s)\n  • Allowed permissions: List (sp includes l)"));
    if (answer.status >= 400) {
        QString message = QStringLiteral("Azure %1").arg(answer.status);
        const QString code = firstTrimmed(body, QStringLiteral("Code"));
        const QString text = firstTrimmed(body, QStringLiteral("Message"));
        if (!code.isEmpty()) message += QStringLiteral(": ") + code;
        if (!text.isEmpty()) message += QStringLiteral(" — ") + text;
        throw Exception(message);
    }
    QStringList names;
    // The name must follow the opening Container tag directly, with at most white space between,
    // so other Name elements are not picked up. The text needs no XML unescaping, since container
    // names cannot hold characters that XML escapes.
    static const QRegularExpression re(QStringLiteral("<Container>\\s*<Name>(.*?)</Name>"),
                                       QRegularExpression::DotMatchesEverythingOption);
    for (auto it = re.globalMatch(body); it.hasNext();) names.append(it.next().captured(1));
    co_return names;
}

}  // namespace fenwa
