#include "shell/startup/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace fenwa {

namespace {
const QByteArray kShowRequest = "show\n";
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}
SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimeFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty()) return folder;
    // No usable runtime folder: a private one in the temporary folder.
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("fenwa-runtime-") + QString::number(getuid()));
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

bool SingleInstance::claim() {
    const QDir folder(runtimeFolder());
    folder.mkpath(QStringLiteral("."));
    const QString socketPath = folder.filePath(QStringLiteral("fenwa.sock"));
    lock_ = std::make_unique<QLockFile>(folder.filePath(QStringLiteral("fenwa.lock")));
    lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (!lock_->tryLock(0)) {
        lock_.reset();
        if (handOver(socketPath)) return false;
        // The holder never answered (it hangs or is just ending): run, rather than not at all.
        return true;
    }
    QLocalServer::removeServer(socketPath);  // left by a process that ended without cleaning up
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().contains(kShowRequest)) emit activationRequested();
                peer->disconnectFromServer();
            });
        }
    });
    server_->listen(socketPath);
    return true;
}

// The first instance may still be starting: try for a few seconds.
bool SingleInstance::handOver(const QString& socketPath) {
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(kShowRequest);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (sent) return true;
        }
        QThread::msleep(100);
    }
    return false;
}

}  // namespace fenwa
