#include "cloud/transport/http_client.h"

#include "core/app_log.h"
#include "core/queued_call.h"

#include <QFile>
#include <QObject>
#include <QSslError>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <coroutine>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace fenwa {

namespace {

using Clock = std::chrono::steady_clock;

// Body bytes handed to the connection per read: large pieces keep the per-byte cost low.
constexpr long kUploadPieceBytes = 1 << 20;
// Progress is reported to the main thread at most once per this many bytes (and at the end).
constexpr qint64 kProgressStepBytes = 1 << 20;
// A connection lost before any answer is tried again this many times, except for a request sent
// once whose body went out whole.
constexpr int kResends = 3;
// While a body goes out, its movement is looked at this often.
constexpr auto kSendingLook = std::chrono::milliseconds(250);

enum class Phase { connecting, sending, receiving };

// libcurl's entry points, resolved when the first request goes out rather than linked: the
// library and the two dozen it pulls in (HTTP/2, IDN, LDAP, Kerberos, GnuTLS for RTMP) then cost
// start-up nothing, as it makes no request.
#define FENWA_CURL_FUNCTIONS(X) \
    X(easy_cleanup) X(easy_getinfo) X(easy_init) X(easy_setopt) X(easy_strerror) X(global_init) \
    X(multi_add_handle) X(multi_cleanup) X(multi_info_read) X(multi_init) X(multi_perform) X(multi_poll) \
    X(multi_remove_handle) X(multi_timeout) X(multi_wakeup) X(slist_append) X(slist_free_all)

struct CurlApi {
#define X(name) decltype(&::curl_##name) name = nullptr;
    FENWA_CURL_FUNCTIONS(X)
#undef X
};

// Loaded and initialised once, on first use; throws HttpNetworkError with the loader's reason when
// libcurl is missing.
const CurlApi& curl() {
    static const CurlApi api = [] {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw HttpNetworkError(QStringLiteral("Network error: libcurl could not be loaded: ") +
                                   QString::fromLocal8Bit(dlerror()));
        auto resolve = [handle](const char* name) {
            void* symbol = dlsym(handle, name);
            if (symbol == nullptr)
                throw HttpNetworkError(QStringLiteral("Network error: the libcurl found has no %1").arg(QLatin1String(name)));
            return symbol;
        };
        CurlApi api;
#define X(name) api.name = reinterpret_cast<decltype(api.name)>(resolve("curl_" #name));
        FENWA_CURL_FUNCTIONS(X)
#undef X
        api.global_init(CURL_GLOBAL_DEFAULT);
        return api;
    }();
    return api;
}

// What the network thread found out about one request.
struct Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    long osErrno = 0;
    long verifyResult = X509_V_OK;
    QByteArray detail;  // the network layer's own words about the failure
    bool aborted = false;
    std::optional<Phase> expired;
    bool answered = false;  // some of the answer arrived
    qint64 writtenMs = 0;   // UTC milliseconds: the request began to go out
    qint64 answeredMs = 0;  // UTC milliseconds: the first byte of the answer came
    QString readError;      // the body file could not be read
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// One request on its way. Main-thread fields are set before it is handed over and not changed
// after; network-thread fields belong to the network thread until the outcome is posted back.
struct Exchange {
    // Set on the main thread.
    QByteArray method;
    QByteArray url;
    QByteArray connectTo;
    QList<QByteArray> headerLines;
    bool head = false;
    bool hasBody = false;
    bool once = false;
    QByteArray bytes;
    std::unique_ptr<QFile> file;
    QString filePath;
    qint64 offset = 0;
    qint64 length = 0;
    HttpTimeouts timeouts;
    std::function<void(qint64)> onBytesWritten;
    qint64 delivered = 0;  // progress already given to onBytesWritten (main thread)
    std::coroutine_handle<> waiter;

    // Network thread.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_slist* connectToList = nullptr;
    qint64 pos = 0;
    bool readToEnd = false;
    int resends = 0;
    Phase phase = Phase::connecting;
    Clock::time_point deadline = Clock::time_point::max();
    qint64 posted = 0;
    const std::vector<curl_socket_t>* sockets = nullptr;  // every socket of the client
    curl_socket_t socket = CURL_SOCKET_BAD;               // the connection's, once it is open
    curl_off_t movedUploaded = -1;  // body bytes in the connection at the last look
    long movedQueued = -1;          // bytes in the system's send queue at the last look
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Outcome outcome;

    // Both threads. `finished` hands the outcome over: set after the last write of the network
    // thread, read by the main thread before its first read.
    std::atomic<bool> finished{false};
    std::atomic<bool> abort{false};
    std::atomic<qint64> sent{0};
    std::atomic<bool> progressPending{false};

    // Network thread: curl's handles never leave it.
    void release(CURLM* multi) {
        curl().multi_remove_handle(multi, easy);
        curl().easy_cleanup(easy);
        easy = nullptr;
        curl().slist_free_all(headerList);
        headerList = nullptr;
        curl().slist_free_all(connectToList);
        connectToList = nullptr;
    }

    void enter(Phase p) {
        phase = p;
        const int ms = p == Phase::connecting ? timeouts.connectMs : p == Phase::sending ? timeouts.sendMs : timeouts.receiveMs;
        deadline = ms > 0 ? Clock::now() + std::chrono::milliseconds(ms) : Clock::time_point::max();
    }
    void activity() {
        if (phase != Phase::receiving) enter(Phase::receiving);
        else if (timeouts.receiveMs > 0) deadline = Clock::now() + std::chrono::milliseconds(timeouts.receiveMs);
    }

    // A body that is going out moves into the connection and then out of the system's send queue;
    // the send limit counts from the last movement, and the wait for the answer starts once the
    // queue holds none of it. Limits thus measure a stall, never how long a slow link takes.
    void watchSending() {
        if (phase != Phase::sending) return;
        curl_off_t uploaded = 0;
        curl().easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
        const long queued = unsentBytes();
        if (uploaded != movedUploaded || queued != movedQueued) {
            movedUploaded = uploaded;
            movedQueued = queued;
            enter(Phase::sending);
        }
        if (readToEnd && uploaded >= length && queued == 0) enter(Phase::receiving);
    }

    // Bytes written to the connection that the peer has not acknowledged yet (0 where the system
    // does not tell).
    long unsentBytes() const {
#ifdef SIOCOUTQ
        int queued = 0;
        if (socket != CURL_SOCKET_BAD && ::ioctl(socket, SIOCOUTQ, &queued) == 0) return queued;
#endif
        return 0;
    }
};

// Response headers as Qt's network layer presents them, which the uploaders were written against:
// a repeated name is kept once, at its last place, with its values joined by ", " ("\n" for
// Set-Cookie); a repeated Location keeps only its last value.
void addResponseHeader(QList<std::pair<QByteArray, QByteArray>>& headers, QByteArray name, QByteArray value) {
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (headers[i].first.compare(name, Qt::CaseInsensitive) != 0) continue;
        const QByteArray previous = headers[i].second;
        headers.removeAt(i);
        if (name.compare("location", Qt::CaseInsensitive) != 0 && !previous.isEmpty())
            value = previous + (name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + value;
        break;
    }
    headers.append({std::move(name), std::move(value)});
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    x->outcome.answered = true;
    x->activity();
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (x->outcome.answeredMs == 0) x->outcome.answeredMs = QDateTime::currentMSecsSinceEpoch();
    if (line.startsWith("HTTP/")) {
        x->outcome.headers.clear();  // an interim answer (1xx) came first
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        addResponseHeader(x->outcome.headers, line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const size_t n = size * count;
    x->outcome.answered = true;
    x->activity();
    x->outcome.body.append(data, qsizetype(n));
    return n;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const qint64 want = qMin<qint64>(qint64(size * count), x->length - x->pos);
    if (want <= 0) {
        x->readToEnd = true;
        return 0;
    }
    qint64 got;
    if (x->file) {
        got = ::pread(x->file->handle(), buffer, size_t(want), x->offset + x->pos);
        if (got <= 0) {
            x->outcome.readError = got < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("The file ended early");
            return CURL_READFUNC_ABORT;
        }
    } else {
        std::memcpy(buffer, x->bytes.constData() + x->pos, size_t(want));
        got = want;
    }
    x->pos += got;
    if (x->pos == x->length) x->readToEnd = true;  // the answer is awaited once it left the system
    return size_t(got);
}

// The network layer rewinds a body to send it again on a fresh connection; a body sent once
// refuses as soon as it went out whole.
int onSeek(void* user, curl_off_t offset, int origin) {
    auto* x = static_cast<Exchange*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > x->length) return CURL_SEEKFUNC_CANTSEEK;
    if (x->once && x->readToEnd) return CURL_SEEKFUNC_FAIL;
    x->pos = offset;
    x->readToEnd = x->length == 0;
    return CURL_SEEKFUNC_OK;
}

// The port of a socket's own end (local) or of its peer's.
int portOf(curl_socket_t socket, bool local) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int rc = local ? ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0) return -1;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

// The connection is open (TLS included), or a kept one is taken again, and the request is about to
// be written: its socket is the client's one with these two ports.
int onConnected(void* user, char*, char*, int primaryPort, int localPort) {
    auto* x = static_cast<Exchange*>(user);
    x->socket = CURL_SOCKET_BAD;
    for (const curl_socket_t s : *x->sockets)
        if (portOf(s, true) == localPort && portOf(s, false) == primaryPort) x->socket = s;
    x->outcome.writtenMs = QDateTime::currentMSecsSinceEpoch();
    x->enter(x->hasBody && x->length > 0 ? Phase::sending : Phase::receiving);
    return CURL_PREREQFUNC_OK;
}

// Sockets are opened and closed here so the client knows each connection's socket.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* sockets = static_cast<std::vector<curl_socket_t>*>(user);
    const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (s != CURL_SOCKET_BAD) sockets->push_back(s);
    return s;
}

int onCloseSocket(void* user, curl_socket_t socket) {
    std::erase(*static_cast<std::vector<curl_socket_t>*>(user), socket);
    return ::close(socket);
}

// Adds the certificates trusted besides the system's to each new TLS context.
CURLcode onTlsContext(CURL*, void* context, void* user) {
    const auto* certificates = static_cast<const QList<QByteArray>*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    for (const QByteArray& der : *certificates) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        if (X509* certificate = d2i_X509(nullptr, &p, long(der.size()))) {
            X509_STORE_add_cert(store, certificate);  // fails harmlessly for one already there
            X509_free(certificate);
        }
    }
    ERR_clear_error();
    return CURLE_OK;
}

QSslError::SslError sslErrorOf(long verifyResult) {
    switch (verifyResult) {
    case X509_V_OK: return QSslError::HostNameMismatch;  // the chain was fine, so the name was not
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT: return QSslError::UnableToGetIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE: return QSslError::UnableToDecryptCertificateSignature;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return QSslError::UnableToDecodeIssuerPublicKey;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return QSslError::CertificateSignatureFailed;
    case X509_V_ERR_CERT_NOT_YET_VALID: return QSslError::CertificateNotYetValid;
    case X509_V_ERR_CERT_HAS_EXPIRED: return QSslError::CertificateExpired;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD: return QSslError::InvalidNotBeforeField;
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return QSslError::InvalidNotAfterField;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return QSslError::SelfSignedCertificate;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return QSslError::SelfSignedCertificateInChain;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: return QSslError::UnableToGetLocalIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return QSslError::UnableToVerifyFirstCertificate;
    case X509_V_ERR_CERT_REVOKED: return QSslError::CertificateRevoked;
    case X509_V_ERR_INVALID_CA: return QSslError::InvalidCaCertificate;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return QSslError::PathLengthExceeded;
    case X509_V_ERR_INVALID_PURPOSE: return QSslError::InvalidPurpose;
    case X509_V_ERR_CERT_UNTRUSTED: return QSslError::CertificateUntrusted;
    case X509_V_ERR_CERT_REJECTED: return QSslError::CertificateRejected;
    default: return QSslError::UnspecifiedError;
    }
}

// The cause of a refused TLS connection, in words that say what to do; the connection stays refused.
QString tlsFailureText(CURLcode code, long verifyResult, const QByteArray& detail, const QString& host) {
    const QString failed = QStringLiteral("TLS handshake failed: ");
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
        // The network layer checks the name itself, after a chain that was fine.
        if (detail.contains("target host name")) verifyResult = X509_V_ERR_HOSTNAME_MISMATCH;
        switch (verifyResult) {
        case X509_V_OK:  // the chain was fine, so the name was not
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return failed + QStringLiteral("the server's certificate does not match the host name \"%1\"").arg(host);
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            return failed + QStringLiteral("the server's certificate is not issued by an authority this system trusts — "
                                           "add the authority's certificate to the system's trust store, or name a PEM "
                                           "file holding it in the SSL_CERT_FILE environment variable");
        default:
            return failed + QSslError(sslErrorOf(verifyResult)).errorString();
        }
    }
    // A server that answers a TLS greeting with plain HTTP.
    if (detail.contains("wrong version number") || detail.contains("packet length too long"))
        return failed + QStringLiteral("the server did not answer over TLS — it may speak plain http, and only https "
                                       "is supported");
    // Never an address with its query.
    if (!detail.isEmpty() && !detail.contains("://") && !detail.contains('?')) return failed + QString::fromUtf8(detail);
    return failed + QString::fromUtf8(curl().easy_strerror(code));
}

QString osErrorText(long osErrno, CURLcode code) {
    if (osErrno != 0) return QString::fromLocal8Bit(std::strerror(int(osErrno)));
    return QString::fromUtf8(curl().easy_strerror(code));
}

// Throws the error with the moment its request began to go out.
template <class E>
[[noreturn]] void throwSent(E error, const QDateTime& written) {
    error.setRequestWritten(written);
    throw error;
}

bool isTlsFailure(CURLcode c) {
    return c == CURLE_SSL_CONNECT_ERROR || c == CURLE_PEER_FAILED_VERIFICATION || c == CURLE_SSL_CERTPROBLEM ||
           c == CURLE_SSL_CIPHER || c == CURLE_SSL_ISSUER_ERROR || c == CURLE_SSL_PINNEDPUBKEYNOTMATCH ||
           c == CURLE_SSL_INVALIDCERTSTATUS;
}

// The connection closed or broke before the whole answer was read.
bool isLostConnection(CURLcode c) {
    return c == CURLE_GOT_NOTHING || c == CURLE_SEND_ERROR || c == CURLE_RECV_ERROR || c == CURLE_PARTIAL_FILE;
}

}  // namespace

// The client's network thread: one curl multi handle (its connection cache shared by every
// request of the client) driven by a loop that takes new requests and aborts from the main thread
// and posts each outcome back to it.
class HttpClient::Transport {
public:
    explicit Transport(QList<QByteArray> extraCertificates)
        : m_extraCertificates(std::move(extraCertificates)), m_state(std::make_shared<MainState>()) {
        m_multi = curl().multi_init();
        m_thread = std::thread([this] { run(); });
    }

    ~Transport() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        curl().multi_wakeup(m_multi);
        m_thread.join();
        curl().multi_cleanup(m_multi);
        // Outcomes already posted are dropped: their clients are gone.
        m_state->alive = false;
        m_state->receiver->deleteLater();
    }

    struct Awaiter {
        Transport* transport;
        std::shared_ptr<Exchange> exchange;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            exchange->waiter = h;
            transport->submit(exchange);
        }
        void await_resume() const noexcept {}
    };

    void abortAll() {
        for (const auto& x : m_state->inFlight) x->abort = true;
        curl().multi_wakeup(m_multi);
    }

private:
    struct MainState {
        QObject* receiver = new QObject;
        bool alive = true;
        QList<std::shared_ptr<Exchange>> inFlight;
    };

    void submit(std::shared_ptr<Exchange> x) {
        m_state->inFlight.append(x);
        {
            std::lock_guard lock(m_mutex);
            m_incoming.push_back(std::move(x));
        }
        curl().multi_wakeup(m_multi);
    }

    // Network thread from here on.

    void run() {
        for (;;) {
            std::vector<std::shared_ptr<Exchange>> incoming;
            {
                std::lock_guard lock(m_mutex);
                if (m_stop) break;
                incoming.swap(m_incoming);
            }
            for (auto& x : incoming) start(std::move(x));

            int running = 0;
            curl().multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl().multi_info_read(m_multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Exchange* done = nullptr;
                curl().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &done);
                transferEnded(done, msg->data.result);
            }

            const auto now = Clock::now();
            // Idle, the loop sleeps until a request or an abort wakes it.
            auto wake = now + (m_active.empty() ? std::chrono::seconds(60) : std::chrono::seconds(1));
            for (const auto& x : std::vector(m_active)) {
                if (!x->abort) x->watchSending();
                if (x->phase == Phase::sending) wake = std::min(wake, now + kSendingLook);
                if (x->abort) {
                    x->outcome.aborted = true;
                    finish(x.get());
                } else if (now >= x->deadline) {
                    x->outcome.expired = x->phase;
                    finish(x.get());
                } else {
                    wake = std::min(wake, x->deadline);
                    reportProgress(x);
                }
            }
            long curlMs = -1;
            curl().multi_timeout(m_multi, &curlMs);
            auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
            if (curlMs >= 0) waitMs = std::min<long long>(waitMs, curlMs);
            curl().multi_poll(m_multi, nullptr, 0, int(std::max<long long>(0, waitMs)), nullptr);
        }
        for (const auto& x : m_active) x->release(m_multi);
        m_active.clear();
    }

    void start(std::shared_ptr<Exchange> x) {
        CURL* e = x->easy = curl().easy_init();
        curl().easy_setopt(e, CURLOPT_PRIVATE, x.get());
        curl().easy_setopt(e, CURLOPT_ERRORBUFFER, x->errorBuffer);
        curl().easy_setopt(e, CURLOPT_URL, x->url.constData());
        curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl().easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl().easy_setopt(e, CURLOPT_PROXY, "");  // never a proxy from the environment
        curl().easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
        curl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "zstd, br, gzip, deflate");
        curl().easy_setopt(e, CURLOPT_USERAGENT, "Mozilla/5.0");
        curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!m_extraCertificates.isEmpty()) {
            curl().easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
            curl().easy_setopt(e, CURLOPT_SSL_CTX_DATA, &m_extraCertificates);
        }
        if (!x->connectTo.isEmpty()) {
            x->connectToList = curl().slist_append(nullptr, x->connectTo.constData());
            curl().easy_setopt(e, CURLOPT_CONNECT_TO, x->connectToList);
        }
        for (const QByteArray& line : x->headerLines) x->headerList = curl().slist_append(x->headerList, line.constData());
        curl().easy_setopt(e, CURLOPT_HTTPHEADER, x->headerList);
        if (x->head) {
            curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            if (x->hasBody) {
                curl().easy_setopt(e, CURLOPT_UPLOAD, 1L);
                curl().easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(x->length));
                curl().easy_setopt(e, CURLOPT_READFUNCTION, onRead);
                curl().easy_setopt(e, CURLOPT_READDATA, x.get());
                curl().easy_setopt(e, CURLOPT_SEEKFUNCTION, onSeek);
                curl().easy_setopt(e, CURLOPT_SEEKDATA, x.get());
                curl().easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadPieceBytes);
                x->readToEnd = x->length == 0;
            }
            curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, x->method.constData());
        }
        // Never reuse a connection for a request sent once: a kept connection the server already
        // closed would make the network layer send it again.
        if (x->once) curl().easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
        curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl().easy_setopt(e, CURLOPT_HEADERDATA, x.get());
        curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl().easy_setopt(e, CURLOPT_WRITEDATA, x.get());
        curl().easy_setopt(e, CURLOPT_PREREQFUNCTION, onConnected);
        curl().easy_setopt(e, CURLOPT_PREREQDATA, x.get());
        curl().easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        curl().easy_setopt(e, CURLOPT_OPENSOCKETDATA, &m_sockets);
        curl().easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
        curl().easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &m_sockets);
        x->sockets = &m_sockets;
        x->enter(Phase::connecting);
        curl().multi_add_handle(m_multi, e);
        m_active.push_back(std::move(x));
    }

    void transferEnded(Exchange* x, CURLcode code) {
        const bool wentOutWhole = x->readToEnd || !x->hasBody;
        if (isLostConnection(code) && !x->outcome.answered && !x->abort && x->resends < kResends &&
            !(x->once && wentOutWhole)) {
            // Send it again on a fresh connection, as for a kept connection the server closed.
            ++x->resends;
            curl().multi_remove_handle(m_multi, x->easy);
            x->pos = 0;
            x->readToEnd = x->hasBody && x->length == 0;
            x->outcome = {};
            x->movedUploaded = -1;
            x->movedQueued = -1;
            x->errorBuffer[0] = '\0';
            curl().easy_setopt(x->easy, CURLOPT_FRESH_CONNECT, 1L);
            x->enter(Phase::connecting);
            curl().multi_add_handle(m_multi, x->easy);
            return;
        }
        x->outcome.code = code;
        curl().easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &x->outcome.status);
        curl().easy_getinfo(x->easy, CURLINFO_OS_ERRNO, &x->outcome.osErrno);
        curl().easy_getinfo(x->easy, CURLINFO_SSL_VERIFYRESULT, &x->outcome.verifyResult);
        x->outcome.detail = QByteArray(x->errorBuffer);
        if (code == CURLE_SEND_FAIL_REWIND || (x->once && wentOutWhole && isLostConnection(code) && !x->outcome.answered))
            x->outcome.code = CURLE_SEND_FAIL_REWIND;
        finish(x);
    }

    void reportProgress(const std::shared_ptr<Exchange>& x) {
        if (!x->onBytesWritten || !x->hasBody) return;
        curl_off_t now = 0;
        curl().easy_getinfo(x->easy, CURLINFO_SIZE_UPLOAD_T, &now);
        x->sent = qint64(now);
        if (now > x->posted && (now - x->posted >= kProgressStepBytes || now == x->length) &&
            !x->progressPending.exchange(true)) {
            x->posted = qint64(now);
            std::shared_ptr<MainState> state = m_state;
            queueOnThreadOf(m_state->receiver, [state, x] {
                x->progressPending = false;
                if (state->alive) deliverProgress(*x);
            });
        }
    }

    static void deliverProgress(Exchange& x) {
        const qint64 sent = x.sent;
        if (x.onBytesWritten && sent > x.delivered) {
            x.delivered = sent;
            x.onBytesWritten(sent);
        }
    }

    void finish(Exchange* done) {
        const auto it = std::find_if(m_active.begin(), m_active.end(), [done](const auto& x) { return x.get() == done; });
        std::shared_ptr<Exchange> x = std::move(*it);
        m_active.erase(it);
        if (x->hasBody) {
            curl_off_t sent = 0;
            curl().easy_getinfo(x->easy, CURLINFO_SIZE_UPLOAD_T, &sent);
            x->sent = qint64(sent);
        }
        x->release(m_multi);
        x->finished.store(true, std::memory_order_release);
        std::shared_ptr<MainState> state = m_state;
        queueOnThreadOf(m_state->receiver, [state, x] {
            if (!state->alive || !x->finished.load(std::memory_order_acquire)) return;
            state->inFlight.removeOne(x);
            deliverProgress(*x);
            x->waiter.resume();
        });
    }

    const QList<QByteArray> m_extraCertificates;  // DER
    std::shared_ptr<MainState> m_state;            // main thread, but for the receiver's address
    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Exchange>> m_incoming;  // guarded by m_mutex
    bool m_stop = false;                                // guarded by m_mutex
    std::vector<std::shared_ptr<Exchange>> m_active;    // network thread
    std::vector<curl_socket_t> m_sockets;               // network thread (and the destructor)
    std::thread m_thread;
};

HttpStatusError::HttpStatusError(int status, QByteArray body)
    : HttpStatusError(status, std::move(body), QStringLiteral("HTTP %1").arg(status)) {}

HttpStatusError::HttpStatusError(int status, QByteArray body, QString message)
    : HttpError(std::move(message)), m_status(status), m_body(std::move(body)) {}

HttpSettings& HttpSettings::global() {
    static HttpSettings settings = fromEnvironment();
    return settings;
}

HttpSettings HttpSettings::fromEnvironment() {
    HttpSettings settings;
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (file.isEmpty()) return settings;
    settings.extraCaCertificates = QSslCertificate::fromPath(file, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (settings.extraCaCertificates.isEmpty())
        appLog(QStringLiteral("http"), QStringLiteral("SSL_CERT_FILE names no readable certificate: ") + file);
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

HttpClient::HttpClient(Timeouts timeouts) : m_timeouts(timeouts) {}

HttpClient::~HttpClient() { forceClose(); }

void HttpClient::close() { m_closed = true; }

void HttpClient::forceClose() {
    m_closed = true;
    if (m_transport) m_transport->abortAll();
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    if (m_closed) throw HttpError(QStringLiteral("The HTTP client is closed"));

    const HttpSettings& settings = HttpSettings::global();
    auto x = std::make_shared<Exchange>();
    const QUrl& url = request.url;
    x->url = url.toEncoded();
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    const QString authority = url.port(defaultPort) == defaultPort ? url.host()
                                                                   : url.host() + QLatin1Char(':') + QString::number(url.port());
    const auto over = settings.hostOverrides.constFind(authority);
    if (over != settings.hostOverrides.constEnd()) {
        // Connect elsewhere; the Host header and the certificate check keep the URL's host.
        x->connectTo = url.host().toUtf8() + ':' + QByteArray::number(url.port(defaultPort)) + ':' + over->toUtf8();
    }

    const bool head = request.method == "HEAD";
    x->method = request.method;
    x->head = head;
    x->timeouts = m_timeouts;
    if (request.receiveTimeoutMs) x->timeouts.receiveMs = *request.receiveTimeoutMs;
    if (request.file) {
        x->file = std::make_unique<QFile>(request.file->path);
        x->filePath = request.file->path;
        if (!x->file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw Exception(QStringLiteral("Cannot read \"%1\": %2").arg(request.file->path, x->file->errorString()));
        x->offset = request.file->offset;
        x->length = request.file->length >= 0 ? request.file->length : qMax<qint64>(0, x->file->size() - x->offset);
        x->hasBody = true;
    } else if (!head && (!request.body.isEmpty() || request.method == "PUT" || request.method == "POST")) {
        x->bytes = request.body;
        x->length = request.body.size();
        x->hasBody = true;
    }
    for (const auto& [name, value] : request.headers) {
        // The length of a body is the body's own.
        if (x->hasBody && name.compare("content-length", Qt::CaseInsensitive) == 0) continue;
        x->headerLines.append(value.isEmpty() ? name + ';' : name + ": " + value);
    }
    x->headerLines.append({"Expect:", "Accept:", "Accept-Language: en,*"});
    x->onBytesWritten = request.onBytesWritten;
    x->once = request.sendOnce;

    if (!m_transport) {
        // Read once per client, like the system's roots.
        QList<QByteArray> extra;
        for (const QSslCertificate& c : settings.extraCaCertificates) extra.append(c.toDer());
        m_transport = std::make_unique<Transport>(std::move(extra));
    }
    // A named awaiter: g++ 12 destroys temporaries of a co_await expression twice.
    Transport::Awaiter handedOver{m_transport.get(), x};
    co_await handedOver;

    const Outcome& o = x->outcome;
    const auto instant = [](qint64 ms) { return ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime(); };
    const QDateTime written = instant(o.writtenMs);
    if (o.aborted) throwSent(HttpError(QStringLiteral("Request aborted — the client was closed")), written);
    if (o.expired) {
        throwSent(HttpTimeoutError(*o.expired == Phase::connecting ? QStringLiteral("Connection timed out")
                              : *o.expired == Phase::sending  ? QStringLiteral("Request timed out while sending")
                                                              : QStringLiteral("Request timed out waiting for the response")), written);
    }
    if (!o.readError.isEmpty()) throw Exception(QStringLiteral("Cannot read \"%1\": %2").arg(x->filePath, o.readError));
    switch (o.code) {
    case CURLE_OK: break;
    case CURLE_COULDNT_RESOLVE_HOST: throwSent(HttpNetworkError(QStringLiteral("Host not found")), written);
    case CURLE_COULDNT_CONNECT:
        if (o.osErrno == ECONNREFUSED) throwSent(HttpNetworkError(QStringLiteral("Connection refused")), written);
        throwSent(HttpNetworkError(QStringLiteral("Cannot connect: ") + osErrorText(o.osErrno, o.code)), written);
    case CURLE_OPERATION_TIMEDOUT: throwSent(HttpTimeoutError(QStringLiteral("Connection timed out")), written);
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: throwSent(HttpNetworkError(QStringLiteral("Connection closed by the server")), written);
    case CURLE_SEND_FAIL_REWIND: throwSent(HttpNetworkError(QStringLiteral("Connection lost before the answer")), written);
    default:
        if (isTlsFailure(o.code)) throwSent(HttpError(tlsFailureText(o.code, o.verifyResult, o.detail, url.host())), written);
        throwSent(HttpNetworkError(QStringLiteral("Network error: ") + QString::fromUtf8(curl().easy_strerror(o.code))), written);
    }

    HttpResponse response;
    response.status = int(o.status);
    response.headers = o.headers;
    response.body = o.body;
    response.requestWritten = written;
    response.answerBegan = instant(o.answeredMs);
    const bool ok = request.accept ? request.accept(response.status) : (response.status >= 200 && response.status <= 299);
    if (!ok) throw HttpStatusError(response.status, response.body);
    co_return response;
}

}  // namespace fenwa
