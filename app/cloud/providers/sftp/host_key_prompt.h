#pragma once

#include <QByteArray>
#include <QString>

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
};

// Asks the user whether a server seen for the first time is the one they mean. Only a connection
// test asks; uploads refuse unknown servers. Main thread.
class HostKeyPrompt {
public:
    virtual ~HostKeyPrompt() = default;
    // True when the user trusts the key.
    virtual QCoro::Task<bool> trustNewHost(HostKeyCandidate candidate) = 0;
};

// The prompt of the connection tests; none (the default) refuses every unknown server.
inline const Provider<std::shared_ptr<HostKeyPrompt>> hostKeyPromptProvider(
    "sftpHostKeyPrompt", [](Ref&) { return std::shared_ptr<HostKeyPrompt>(); });

}  // namespace fenwa
