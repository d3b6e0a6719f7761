#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrlQuery>

#include <QCoroTask>

#include <chrono>

class QTcpSocket;

namespace fenwa {

// How long the sign-in waits for the browser to come back.
inline constexpr std::chrono::milliseconds kDriveSignInWait{300000};

// The one-shot HTTP listener on 127.0.0.1 that receives the browser's redirect after consent.
// Only "/" with the expected state completes the wait; every other request is answered 404 and
// the listener keeps waiting. The redirect's answer is held back until finish() says how the
// sign-in ended, so the page never claims a connection that did not happen. Main thread only.
class OAuthLoopbackServer : public QObject {
    Q_OBJECT
public:
    explicit OAuthLoopbackServer(QString expectedState, QObject* parent = nullptr);
    ~OAuthLoopbackServer() override;

    // Listens on a port the system picks; throws when it cannot.
    void start();
    quint16 port() const;
    // The redirect's query; after `timeout` the listener is closed and the wait fails.
    QCoro::Task<QUrlQuery> wait(std::chrono::milliseconds timeout = kDriveSignInWait);
    // Answers the held redirect with the page for the outcome and stops listening; the page is
    // still delivered.
    void finish(bool connected);
    // Stops listening and drops every connection. Harmless twice.
    void close();

signals:
    void redirected();

private:
    void accept();
    void read(QTcpSocket* socket);
    void handle(QTcpSocket* socket, const QByteArray& head);

    QString m_state;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QPointer<QTcpSocket> m_held;  // the redirect, waiting for its page
    std::optional<QUrlQuery> m_query;
    bool m_answered = false;
};

// The page the browser shows after the redirect.
QByteArray driveSignInPage(bool connected);

}  // namespace fenwa
