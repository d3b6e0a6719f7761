#pragma once

// The servers the user has trusted, in OpenSSH's known_hosts format, in the application-support
// folder.

#include "cloud/providers/sftp/host_key_prompt.h"

#include <QByteArray>
#include <QString>

namespace fenwa {

// <application support>/fenwa_sftp_known_hosts; a file of the earlier name "sftp_known_hosts" is
// moved to it when it does not exist yet.
QString sftpKnownHostsFile();

// The file with `line` added, written whole through a temporary file; an unreadable file is moved
// aside first. Run on the store worker, which keeps additions in order.
void addKnownHost(const QString& file, const QByteArray& line);
// The file with every key of host:port taken out and `line` added, written the same way; other
// servers named on a line of the host keep it.
void replaceKnownHost(const QString& file, const QString& host, int port, const QByteArray& line);
// SHA-256 fingerprints of the keys the file holds for host:port (plain or hashed names), in file order.
QStringList knownHostFingerprints(const QString& file, const QString& host, int port);

// The sentences of the host-key checks.
QString unknownHostKeyMessage(const HostKeyCandidate& key);
QString declinedHostKeyMessage(const HostKeyCandidate& key);
QString declinedChangedHostKeyMessage(const HostKeyCandidate& key);
QString changedHostKeyMessage(const QString& host, int port, const QString& fingerprint);

}  // namespace fenwa
