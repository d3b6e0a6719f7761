#include "cloud/providers/sftp/known_hosts.h"

#include "core/paths.h"
#include "model/store_io.h"

#include <QDir>

namespace fenwa {

namespace {
QString hostPort(const QString& host, int port) { return host + QLatin1Char(':') + QString::number(port); }
}  // namespace

QString sftpKnownHostsFile() { return QDir(appSupportDir()).filePath(QStringLiteral("sftp_known_hosts")); }

void addKnownHost(const QString& file, const QByteArray& line) {
    // A file that cannot be read, or holds binary bytes, is damaged: writeFileWhole moves it aside.
    const auto readable = [](const QByteArray& text) { return !text.contains('\0'); };
    QByteArray data;
    try {
        data = readFileIfExists(file).value_or(QByteArray());
    } catch (const std::exception&) {
    }
    if (!readable(data)) data.clear();
    if (!data.isEmpty() && !data.endsWith('\n')) data += '\n';
    data += line.trimmed() + '\n';
    writeFileWhole(file, data, readable);
}

QString unknownHostKeyMessage(const HostKeyCandidate& key) {
    return QStringLiteral("SFTP server %1 is not trusted yet (its %2 key has the fingerprint %3) — test the "
                          "connection of this profile and confirm the fingerprint first")
        .arg(hostPort(key.host, key.port), key.keyType, key.fingerprint);
}

QString declinedHostKeyMessage(const HostKeyCandidate& key) {
    return QStringLiteral("SFTP server %1 was not trusted (fingerprint %2) — nothing was sent")
        .arg(hostPort(key.host, key.port), key.fingerprint);
}

QString changedHostKeyMessage(const QString& host, int port, const QString& fingerprint, const QString& file) {
    return QStringLiteral("SFTP server %1 presented a different host key than the one trusted before (now %2) — "
                          "someone may be intercepting the connection. If the server's key was replaced on "
                          "purpose, remove its line from %3 and test the connection again")
        .arg(hostPort(host, port), fingerprint, file);
}

}  // namespace fenwa
