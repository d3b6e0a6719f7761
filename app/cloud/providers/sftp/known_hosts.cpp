/*
 * Keeps the user's trusted server keys as lines of text in one file. Reading turns the bytes into
 * lines, each line into names, key type and key, and compares the names with the one that host and
 * port spell. The two writing functions build the complete new text in memory and hand it to
 * writeFileWhole, so each is a read followed by a write and two of them must not overlap on one
 * file. The message functions at the end only format the sentences shown for the outcomes of a
 * host-key check.
 */
#include "cloud/providers/sftp/known_hosts.h"

#include "core/paths.h"
#include "model/store_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <optional>

namespace fenwa {

namespace {

QString hostPort(const QString& host, int port) { return host + QLatin1Char(':') + QString::number(port); }

// A file that cannot be read, or holds binary bytes, is damaged: writeFileWhole moves it aside.
bool readable(const QByteArray& text) { return !text.contains('\0'); }

// A missing file, one that fails to read and one with a NUL byte all come back as empty text, so
// callers see "no entries" instead of an exception.
QByteArray readKnownHosts(const QString& file) {
    QByteArray data;
    try {
        data = readFileIfExists(file).value_or(QByteArray());
    } catch (const std::exception&) {
    }
    return readable(data) ? data : QByteArray();
}

// The name of host:port as OpenSSH writes it in the file.
QByteArray knownHostsName(const QString& host, int port) {
    const QByteArray h = host.toUtf8();
    // Port 22 is left out and other ports need brackets: "example.com" with 22 stays
    // "example.com", with 2222 it becomes "[example.com]:2222". Lookup compares this text exactly,
    // so it must match the form in the stored lines.
    return port == 22 ? h : '[' + h + "]:" + QByteArray::number(port);
}

// Whether one name of a line's host field ("name" or hashed "|1|salt|hash") stands for `name`.
bool namesHost(const QByteArray& pattern, const QByteArray& name) {
    if (!pattern.startsWith("|1|")) return pattern == name;
    const QList<QByteArray> parts = pattern.mid(3).split('|');
    if (parts.size() != 2) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[0]);
    // A hashed name cannot be turned back into a host, so the wanted name is hashed with the
    // line's own salt as the HMAC key and the base64 texts are compared.
    return QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1).toBase64() == parts[1];
}

// A line's fields: [marker] names key-type key [comment]; markers (@cert-authority, @revoked) are
// not plain trusted keys and are left alone.
struct KnownHostLine {
    QList<QByteArray> names;
    QByteArray keyType;
    QByteArray key;
};
std::optional<KnownHostLine> parseLine(const QByteArray& raw) {
    const QByteArray line = raw.trimmed();
    // An empty result means "not an entry to judge": replaceKnownHost copies such a line through
    // unchanged and knownHostFingerprints skips it.
    if (line.isEmpty() || line.startsWith('#') || line.startsWith('@')) return std::nullopt;
    // Tabs and runs of spaces collapse to one space first; otherwise the split would yield empty
    // fields and shift the key out of third place.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 3) return std::nullopt;
    return KnownHostLine{fields[0].split(','), fields[1], fields[2]};
}

}  // namespace

QString sftpKnownHostsFile() {
    const QDir dir(appSupportDir());
    const QString file = dir.filePath(QStringLiteral("fenwa_sftp_known_hosts"));
    const QString earlier = dir.filePath(QStringLiteral("sftp_known_hosts"));
    // The rename happens only while the new name is free. When both files exist, the earlier one
    // is left where it is and not read.
    if (!QFileInfo::exists(file) && QFileInfo::exists(earlier)) QFile::rename(earlier, file);
    return file;
}

void addKnownHost(const QString& file, const QByteArray& line) {
    QByteArray data = readKnownHosts(file);
    // A last line without a newline would otherwise run together with the new entry and spoil
    // both.
    if (!data.isEmpty() && !data.endsWith('\n')) data += '\n';
    data += line.trimmed() + '\n';
    writeFileWhole(file, data, readable);
}

void replaceKnownHost(const QString& file, const QString& host, int port, const QByteArray& line) {
    const QByteArray name = knownHostsName(host, port);
    QByteArray data;
    for (const QByteArray& raw : readKnownHosts(file).split('\n')) {
        const auto parsed = parseLine(raw);
        if (!parsed || std::none_of(parsed->names.begin(), parsed->names.end(),
                                    [&](const QByteArray& n) { return namesHost(n, name); })) {
            // Splitting text that ends in a newline yields an empty last piece; dropping empty
            // pieces keeps blank lines from piling up with each rewrite.
            if (!raw.isEmpty()) data += raw + '\n';
            continue;
        }
        // Other servers on the line keep their trust in the old key.
        QList<QByteArray> others;
        for (const QByteArray& n : parsed->names)
            if (!namesHost(n, name)) others.append(n);
        // Replacing host a in "a,b ssh-ed25519 KEY note" leaves "b ssh-ed25519 KEY"; the trailing
        // comment is not carried over. A line that named only this host disappears.
        if (!others.isEmpty()) data += others.join(',') + ' ' + parsed->keyType + ' ' + parsed->key + '\n';
    }
    data += line.trimmed() + '\n';
    writeFileWhole(file, data, readable);
}

QStringList knownHostFingerprints(const QString& file, const QString& host, int port) {
    const QByteArray name = knownHostsName(host, port);
    QStringList fingerprints;
    for (const QByteArray& raw : readKnownHosts(file).split('\n')) {
        const auto parsed = parseLine(raw);
        if (!parsed || std::none_of(parsed->names.begin(), parsed->names.end(),
                                    [&](const QByteArray& n) { return namesHost(n, name); }))
            continue;
        // The digest covers the decoded key bytes, not their base64 text. Its 32 bytes encode to
        // 44 characters ending in one "=", which is cut to leave 43.
        const QByteArray digest = QCryptographicHash::hash(QByteArray::fromBase64(parsed->key), QCryptographicHash::Sha256);
        fingerprints << QStringLiteral("SHA256:") + QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
    }
    return fingerprints;
}

// The values go into one arg() call, which fills the places in a single pass, so a "%2" inside a
// host name is not taken for a place.
QString unknownHostKeyMessage(const HostKeyCandidate& key) {
    return QStringLiteral("SFTP server %1 is not trusted yet (its %2 key has the fingerprint %3) — test the "
                          "connection of this profile and confirm the fingerprint first")
        .arg(hostPort(key.host, key.port), key.keyType, key.fingerprint);
}

QString declinedHostKeyMessage(const HostKeyCandidate& key) {
    return QStringLiteral("SFTP server %1 was not trusted (fingerprint %2) — nothing was sent")
        .arg(hostPort(key.host, key.port), key.fingerprint);
}

QString declinedChangedHostKeyMessage(const HostKeyCandidate& key) {
    return QStringLiteral("The new key of SFTP server %1 was not trusted (fingerprint %2) — nothing was sent, and the "
                          "key trusted before stays")
        .arg(hostPort(key.host, key.port), key.fingerprint);
}

QString changedHostKeyMessage(const QString& host, int port, const QString& fingerprint) {
    return QStringLiteral("SFTP server %1 presented a different host key than the one trusted before (now %2) — "
                          "someone may be intercepting the connection. If the server's key was replaced on "
                          "purpose, test the connection of this profile in Settings → Cloud to review the new key "
                          "and trust it")
        .arg(hostPort(host, port), fingerprint);
}

}  // namespace fenwa
