#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace fenwa {

// Every failure of the HTTP layer. Texts never hold a URL, a query or a header value.
class HttpError : public Exception {
public:
    using Exception::Exception;
    // When the request began to go out on an open connection (UTC); invalid when it never did.
    const QDateTime& requestWritten() const { return m_requestWritten; }
    void setRequestWritten(QDateTime at) { m_requestWritten = std::move(at); }

private:
    QDateTime m_requestWritten;
};
// A status outside the request's accepted set: "HTTP <status>", or a provider's sentence about
// that status. Retries decide by status(), never by the text.
class HttpStatusError : public HttpError {
public:
    HttpStatusError(int status, QByteArray body);
    HttpStatusError(int status, QByteArray body, QString message);
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }

private:
    int m_status;
    QByteArray m_body;
};
// A failure of the connection itself (refused, reset, closed, host not found).
class HttpNetworkError : public HttpError {
public:
    using HttpError::HttpError;
};
// A connect, send or receive time-out.
class HttpTimeoutError : public HttpError {
public:
    using HttpError::HttpError;
};

// Process-wide network settings, read once from the environment; tests and benchmarks also set
// them to reach loopback servers over TLS. Certificate checks are never turned off.
struct HttpSettings {
    // Certificates trusted in addition to the system's: those of the PEM file named by
    // SSL_CERT_FILE, as OpenSSL-based programs read it.
    QList<QSslCertificate> extraCaCertificates;
    // Authority as written in URLs ("host" or "host:port") -> "address:port" to connect to instead.
    // The request keeps its Host header and the certificate is checked against the original host.
    QHash<QString, QString> hostOverrides;

    static HttpSettings& global();
    static HttpSettings fromEnvironment();
};

// A request body read from a file range while it is sent (never held in memory).
struct FileBody {
    QString path;
    qint64 offset = 0;
    qint64 length = -1;  // to the end of the file
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;  // build with QUrl::fromEncoded so the encoded path is sent as is
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::optional<FileBody> file;  // takes precedence over body
    // Statuses answered normally; every other fails with HttpStatusError. Default 200 to 299.
    std::function<bool(int)> accept;
    // Replaces the client's receive time-out for this request (milliseconds, 0 = none).
    std::optional<int> receiveTimeoutMs;
    // Bytes of the body written so far, as the network layer reports them.
    std::function<void(qint64)> onBytesWritten;
    // For requests the server must not act on twice (a POST that creates or completes something):
    // once the whole body went to the connection, the client never sends the request again by
    // itself; a connection lost before the answer fails it with HttpNetworkError.
    bool sendOnce = false;
};

struct HttpResponse {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Taken where the bytes move (UTC): the request began to go out on the open connection; the
    // first byte of the answer arrived.
    QDateTime requestWritten;
    QDateTime answerBegan;

    // First value of a header (case-insensitive name), or null.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
};

// One client per uploader: connections are kept and reused; redirects are never followed.
// Time-outs in milliseconds, 0 = none: connect bounds opening the connection (TLS included); send
// bounds a stall of the request body (no byte of it moved into the connection or out of the
// system's send queue for that long), so a slow link that keeps moving never runs out; receive
// bounds each wait for a byte of the answer, counted from the moment the whole request had left
// the system.
struct HttpTimeouts {
    int connectMs = 0;
    int sendMs = 0;
    int receiveMs = 0;
};

// Requests are carried out on the client's own network thread (started by the first request),
// which reads file bodies and writes them to the connection without a round trip through the
// main thread; answers, errors and progress come back on the main thread.
class HttpClient {
public:
    using Timeouts = HttpTimeouts;

    explicit HttpClient(Timeouts timeouts = {});
    ~HttpClient();  // aborts requests in flight
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Refuses new requests; requests in flight finish.
    void close();
    // Refuses new requests and aborts those in flight.
    void forceClose();
    bool isClosed() const { return m_closed; }

private:
    class Transport;

    Timeouts m_timeouts;
    std::unique_ptr<Transport> m_transport;
    bool m_closed = false;
};

}  // namespace fenwa
