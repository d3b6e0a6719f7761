#pragma once

// The servers the user has trusted, in OpenSSH's known_hosts format, in the application-support
// folder.

#include "cloud/providers/sftp/host_key_prompt.h"

#include <QByteArray>
#include <QString>

namespace fenwa {

// <application support>/sftp_known_hosts (the folder is made).
QString sftpKnownHostsFile();

// The file with `line` added, written whole through a temporary file; an unreadable file is moved
// aside first. Run on the store worker, which keeps additions in order.
void addKnownHost(const QString& file, const QByteArray& line);

// The sentences of the host-key checks.
QString unknownHostKeyMessage(const HostKeyCandidate& key);
QString declinedHostKeyMessage(const HostKeyCandidate& key);
QString changedHostKeyMessage(const QString& host, int port, const QString& fingerprint, const QString& file);

}  // namespace fenwa
