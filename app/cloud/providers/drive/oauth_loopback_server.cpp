/*
 * Catches the browser's OAuth redirect on a local port and delays its answer until the outcome of
 * the sign-in is known. A connection's bytes gather in m_buffers until the request head is
 * complete; handle then checks the state value, stores the query and emits redirected, which wakes
 * wait. The caller runs start before port, then wait, then finish, which sends the page on the
 * held socket.
 */
#include "cloud/providers/drive/oauth_loopback_server.h"

#include "core/errors.h"
#include "core/signal_wait.h"

#include <QTcpSocket>
#include <QTimer>

namespace fenwa {

namespace {

// In bytes, tested while the blank line that ends the head has not come, so a client cannot make
// the buffer grow without end.
constexpr qsizetype kMaxRequestHead = 16384;
constexpr int kPageDeliveryMs = 10000;  // a browser that never reads its page is dropped

// disconnectFromHost closes only after the written bytes have gone out, so the answer is not cut
// short. An empty type leaves out the Content-Type header.
void reply(QTcpSocket* socket, const QByteArray& status, const QByteArray& body, const QByteArray& type = {}) {
    QByteArray out = "HTTP/1.1 " + status + "\r\nConnection: close\r\nCache-Control: no-store\r\n";
    if (!type.isEmpty()) out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(out);
    socket->disconnectFromHost();
}

}  // namespace

// Built from fixed texts alone; nothing from the request is echoed into the page.
QByteArray driveSignInPage(bool connected) {
    const QByteArray title = connected ? "Google Drive &#x2013; Connected" : "Google Drive &#x2013; Not connected";
    const QByteArray heading = connected ? "&#x2713; Google Drive Connected" : "&#x2717; Google Drive Not Connected";
    const QByteArray text = connected ? "You can close this tab and return to Fenwa."
                                      : "Fenwa could not finish connecting. Return to Fenwa for details.";
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title>\n<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
           "background:#111418;font-family:sans-serif}.card{background:#1d2229;color:#e8ecf1;padding:32px 40px;"
           "border-radius:12px;text-align:center}h1{font-size:22px;margin:0 0 12px}p{margin:0;color:#b8c0cc}</style>"
           "</head>\n<body><div class=\"card\"><h1>" + heading + "</h1><p>" + text +
           "</p></div><script>window.close();</script></body></html>\n";
}

OAuthLoopbackServer::OAuthLoopbackServer(QString expectedState, QObject* parent)
    : QObject(parent), m_state(std::move(expectedState)) {
    connect(&m_server, &QTcpServer::newConnection, this, &OAuthLoopbackServer::accept);
}

OAuthLoopbackServer::~OAuthLoopbackServer() { close(); }

void OAuthLoopbackServer::start() {
    // Port 0 lets the system choose, so port() has a usable value only after this succeeds.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw Exception(QStringLiteral("Could not listen for the Google Drive sign-in: ") + m_server.errorString());
}

quint16 OAuthLoopbackServer::port() const { return m_server.serverPort(); }

void OAuthLoopbackServer::accept() {
    // One newConnection signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // An entry means the head is still being read; read() ignores sockets without one.
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // A held socket stays for finish() or close() to delete, even if the browser hangs up
            // early.
            if (socket != m_held) socket->deleteLater();
        });
    }
}

void OAuthLoopbackServer::read(QTcpSocket* socket) {
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end()) return;  // answered already; the rest is ignored
    // A head may come in several pieces, so the search runs over all bytes received so far.
    it->append(socket->readAll());
    const qsizetype end = it->indexOf("\r\n\r\n");
    if (end < 0) {
        if (it->size() > kMaxRequestHead) {
            m_buffers.erase(it);
            reply(socket, "431 Request Header Fields Too Large", {});
        }
        return;
    }
    const QByteArray head = it->left(end);
    // Removed before answering, so later bytes from this socket are not taken for a second
    // request.
    m_buffers.erase(it);
    handle(socket, head);
}

void OAuthLoopbackServer::handle(QTcpSocket* socket, const QByteArray& head) {
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    if (line.size() != 3 || !line[1].startsWith('/')) return reply(socket, "400 Bad Request", {});
    const QByteArray target = line[1];
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QUrlQuery query(QString::fromUtf8(q < 0 ? QByteArray() : target.mid(q + 1)));
    // An empty expected state matches nothing; otherwise a request without a state would compare
    // equal to it.
    const bool redirect = line[0] == "GET" && path == "/" && !m_state.isEmpty() &&
                          query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == m_state;
    if (!redirect) return reply(socket, "404 Not Found", "Not found\n", "text/plain; charset=utf-8");
    // A repeated redirect, such as a page reload, gets an empty answer and leaves the first query
    // in place.
    if (m_answered) return reply(socket, "204 No Content", {});
    m_answered = true;
    // Socket and query are stored before the signal, because whoever it wakes reads them.
    m_held = socket;
    m_query = query;
    emit redirected();
}

QCoro::Task<QUrlQuery> OAuthLoopbackServer::wait(std::chrono::milliseconds timeout) {
    // A redirect that came before this call is returned at once. The query is handed over
    // unjudged, so a refusal by the user arrives here like a success.
    if (!m_query) {
        SignalWait came(this, &OAuthLoopbackServer::redirected, timeout);
        const bool arrived = co_await came;
        if (!arrived || !m_query) {
            close();
            throw Exception(QStringLiteral("Google Drive connection timed out — close the browser and try again."));
        }
    }
    co_return *m_query;
}

void OAuthLoopbackServer::finish(bool connected) {
    m_server.close();
    if (QTcpSocket* socket = m_held) {
        m_held = nullptr;
        // The page outlives the listener: the socket goes when the browser has it.
        socket->setParent(nullptr);
        // Drops the handlers that capture this object, which may be gone before the page is
        // delivered; the next line takes over the deletion.
        socket->disconnect(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so nothing fires if it was deleted sooner.
        QTimer::singleShot(kPageDeliveryMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
        reply(socket, "200 OK", driveSignInPage(connected), "text/html; charset=utf-8");
    }
}

void OAuthLoopbackServer::close() {
    m_server.close();
    const QList<QTcpSocket*> open = m_server.findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : open) {
        // Detached first, so that abort() does not run the disconnected handler while the sockets
        // are being cleared. A socket released by finish() is no longer a child and keeps sending
        // its page.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_buffers.clear();
    m_held = nullptr;
}

}  // namespace fenwa
