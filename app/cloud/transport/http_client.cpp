#include "cloud/transport/http_client.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoroSignal>

namespace fenwa {

namespace {

// A request body read as the request is written: a file range (never held in memory) or bytes.
// The network layer rewinds the body to send its request again after a lost connection; a body
// sent once refuses that as soon as it has been read to its end.
class BodyDevice : public QIODevice {
public:
    BodyDevice(const FileBody& body, bool once)
        : m_file(body.path), m_fromFile(true), m_offset(body.offset), m_length(body.length), m_once(once) {}
    BodyDevice(const QByteArray& bytes, bool once) : m_bytes(bytes), m_length(bytes.size()), m_once(once) {}

    bool openBody(QString* error) {
        if (m_fromFile) {
            if (!m_file.open(QIODevice::ReadOnly)) {
                *error = m_file.errorString();
                return false;
            }
            if (m_length < 0) m_length = qMax<qint64>(0, m_file.size() - m_offset);
            if (!m_file.seek(m_offset)) {
                *error = m_file.errorString();
                return false;
            }
        }
        m_readToEnd = m_length == 0;
        return QIODevice::open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    bool seek(qint64 pos) override {
        if (m_once && m_readToEnd) return false;
        if (pos < 0 || pos > m_length || (m_fromFile && !m_file.seek(m_offset + pos))) return false;
        return QIODevice::seek(pos);
    }
    bool reset() override { return seek(0); }
    bool atEnd() const override { return pos() >= m_length; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 left = m_length - pos();
        if (left <= 0) return 0;
        qint64 n = qMin(maxSize, left);
        if (m_fromFile)
            n = m_file.read(data, n);
        else
            memcpy(data, m_bytes.constData() + pos(), size_t(n));
        if (n == left) m_readToEnd = true;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    QByteArray m_bytes;
    bool m_fromFile = false;
    qint64 m_offset = 0;
    qint64 m_length;
    bool m_once;
    bool m_readToEnd = false;
};

enum class Phase { connecting, sending, receiving };

// Watches one reply's phases and aborts it when the phase's time-out runs out.
class PhaseTimer : public QObject {
public:
    PhaseTimer(QNetworkReply* reply, HttpClient::Timeouts t) : QObject(reply), m_reply(reply), m_t(t) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_expired = m_phase;
            m_reply->abort();
        });
        connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] { enter(Phase::connecting); });
        connect(reply, &QNetworkReply::encrypted, this, [this] { enter(Phase::sending); });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (m_phase == Phase::connecting && sent > 0) enter(Phase::sending);
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] { enter(Phase::receiving); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { activity(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { activity(); });
        enter(Phase::connecting);
    }
    std::optional<Phase> expired() const { return m_expired; }

private:
    void enter(Phase p) {
        m_phase = p;
        const int ms = p == Phase::connecting ? m_t.connectMs : p == Phase::sending ? m_t.sendMs : m_t.receiveMs;
        if (ms > 0) m_timer.start(ms); else m_timer.stop();
    }
    void activity() {
        if (m_phase != Phase::receiving) enter(Phase::receiving);
        else if (m_t.receiveMs > 0) m_timer.start(m_t.receiveMs);
    }

    QNetworkReply* m_reply;
    HttpClient::Timeouts m_t;
    QTimer m_timer;
    Phase m_phase = Phase::connecting;
    std::optional<Phase> m_expired;
};

QString networkErrorText(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("Connection closed by the server");
    case QNetworkReply::ContentReSendError: return QStringLiteral("Connection lost before the answer");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("Host not found");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("Network unavailable");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError: return QStringLiteral("Proxy connection failed");
    default: return QStringLiteral("Network error (%1)").arg(int(e));
    }
}

// Connection failures, and a request the layer would have had to send again (see BodyDevice).
bool isNetworkLayerError(QNetworkReply::NetworkError e) {
    return (e >= 1 && e <= 199) || e == QNetworkReply::UnknownNetworkError || e == QNetworkReply::ContentReSendError;
}

}  // namespace

HttpStatusError::HttpStatusError(int status, QByteArray body)
    : HttpError(QStringLiteral("HTTP %1").arg(status)), m_status(status), m_body(std::move(body)) {}

HttpSettings& HttpSettings::global() {
    static HttpSettings settings;
    return settings;
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

int HttpResponse::headerCount(const QByteArray& name) const {
    int count = 0;
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) ++count;
    return count;
}

HttpClient::HttpClient(Timeouts timeouts) : m_timeouts(timeouts), m_nam(std::make_unique<QNetworkAccessManager>()) {
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_nam->setCookieJar(nullptr);
}

HttpClient::~HttpClient() { forceClose(); }

void HttpClient::close() { m_closed = true; }

void HttpClient::forceClose() {
    m_closed = true;
    const auto replies = m_inFlight;
    for (const auto& r : replies)
        if (r) {
            r->setProperty("fenwaClosed", true);
            r->abort();
        }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    if (m_closed) throw HttpError(QStringLiteral("The HTTP client is closed"));

    const HttpSettings& settings = HttpSettings::global();
    QUrl url = request.url;
    QNetworkRequest nr;
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    const QString authority = url.port(defaultPort) == defaultPort ? url.host()
                                                                   : url.host() + QLatin1Char(':') + QString::number(url.port());
    const auto over = settings.hostOverrides.constFind(authority);
    if (over != settings.hostOverrides.constEnd()) {
        const qsizetype colon = over->lastIndexOf(QLatin1Char(':'));
        nr.setRawHeader("Host", authority.toUtf8());
        nr.setPeerVerifyName(url.host());
        url.setHost(over->left(colon));
        url.setPort(over->mid(colon + 1).toInt());
    }
    nr.setUrl(url);
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    nr.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    nr.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    nr.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    nr.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    nr.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!settings.extraCaCertificates.isEmpty()) {
        // Built once per client: reading the system's roots is costly, and one configuration lets
        // the client reuse its connections.
        if (!m_ssl) {
            m_ssl = QSslConfiguration::defaultConfiguration();
            m_ssl->setCaCertificates(QSslConfiguration::systemCaCertificates() + settings.extraCaCertificates);
        }
        nr.setSslConfiguration(*m_ssl);
    }
    for (const auto& [name, value] : request.headers) nr.setRawHeader(name, value);

    QIODevice* device = nullptr;
    if (request.file || request.sendOnce) {
        auto* body = request.file ? new BodyDevice(*request.file, request.sendOnce) : new BodyDevice(request.body, true);
        QString error;
        if (!body->openBody(&error)) {
            delete body;
            throw Exception(QStringLiteral("Cannot read \"%1\": %2").arg(request.file->path, error));
        }
        device = body;
        if (nr.header(QNetworkRequest::ContentLengthHeader).isNull())
            nr.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    }

    QNetworkReply* reply;
    if (request.method == "HEAD") {
        reply = m_nam->head(nr);
    } else if (device) {
        reply = m_nam->sendCustomRequest(nr, request.method, device);
        device->setParent(reply);
    } else if (!request.body.isEmpty() || request.method == "PUT" || request.method == "POST") {
        reply = m_nam->sendCustomRequest(nr, request.method, request.body);
    } else {
        reply = m_nam->sendCustomRequest(nr, request.method);
    }
    m_inFlight.append(reply);

    Timeouts t = m_timeouts;
    if (request.receiveTimeoutMs) t.receiveMs = *request.receiveTimeoutMs;
    auto* phases = new PhaseTimer(reply, t);
    if (request.onBytesWritten) {
        auto cb = request.onBytesWritten;
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [cb](qint64 sent, qint64) {
            if (sent > 0) cb(sent);
        });
    }
    QString sslProblem;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [&sslProblem](const QList<QSslError>& errors) {
        if (!errors.isEmpty() && sslProblem.isEmpty()) sslProblem = errors.first().errorString();
    });

    co_await qCoro(reply, &QNetworkReply::finished);

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });
    m_inFlight.removeAll(reply);

    const auto error = reply->error();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::OperationCanceledError) {
        if (const auto p = phases->expired()) {
            throw HttpTimeoutError(*p == Phase::connecting ? QStringLiteral("Connection timed out")
                                   : *p == Phase::sending  ? QStringLiteral("Request timed out while sending")
                                                           : QStringLiteral("Request timed out waiting for the response"));
        }
        throw HttpError(QStringLiteral("Request aborted — the client was closed"));
    }
    if (error == QNetworkReply::TimeoutError) throw HttpTimeoutError(QStringLiteral("Connection timed out"));
    if (error == QNetworkReply::SslHandshakeFailedError) {
        throw HttpError(sslProblem.isEmpty() ? QStringLiteral("TLS handshake failed")
                                             : QStringLiteral("TLS handshake failed: ") + sslProblem);
    }
    if (isNetworkLayerError(error) || !statusAttr.isValid()) throw HttpNetworkError(networkErrorText(error));

    HttpResponse response;
    response.status = statusAttr.toInt();
    for (const auto& [n, v] : reply->rawHeaderPairs()) response.headers.append({n, v});
    response.body = reply->readAll();
    const bool ok = request.accept ? request.accept(response.status) : (response.status >= 200 && response.status <= 299);
    if (!ok) throw HttpStatusError(response.status, response.body);
    co_return response;
}

}  // namespace fenwa
