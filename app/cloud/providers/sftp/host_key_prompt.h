#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>

#include "core/providers.h"

namespace fenwa {

// A server key that the known-hosts file does not hold yet.
struct HostKeyCandidate {
    QString host;
    int port = 22;
    QString keyType;         // "ssh-ed25519", "ecdsa-sha2-nistp256", ...
    QString fingerprint;     // "SHA256:" + unpadded base64, as ssh-keygen -l shows it
    QByteArray knownHostsLine;  // the entry that trusting it adds
    QStringList previousFingerprints;  // a changed key: the fingerprints trusted before for the server
};

// Asks the user whether a server's key is the one they mean: a server seen for the first time, or
// one whose key differs from the one trusted before. Only a connection test asks; uploads refuse
// unknown and changed keys. Main thread.
class HostKeyPrompt {
public:
    virtual ~HostKeyPrompt() = default;
    // True when the user trusts the key.
    virtual QCoro::Task<bool> trustNewHost(HostKeyCandidate candidate) = 0;
    // True when the user trusts the new key in place of the old one.
    virtual QCoro::Task<bool> trustChangedHost(HostKeyCandidate candidate) = 0;
};

// The prompt of the connection tests; none (the default) refuses every unknown server.
inline const Provider<std::shared_ptr<HostKeyPrompt>> hostKeyPromptProvider(
    "sftpHostKeyPrompt", [](Ref&) { return std::shared_ptr<HostKeyPrompt>(); });

}  // namespace fenwa
