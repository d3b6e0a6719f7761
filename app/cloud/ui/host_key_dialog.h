#pragma once

// Asks the user about an SFTP server seen for the first time, showing its key's SHA-256 fingerprint.

#include <QWidget>

#include <memory>

#include "cloud/providers/sftp/host_key_prompt.h"

namespace fenwa {

// The confirmation text for a candidate key: a server seen for the first time, or one whose key
// changed (with the old and the new fingerprints and a warning).
QString hostKeyQuestion(const HostKeyCandidate& candidate);

// Shows a modal question over the active window; only "Trust" ("Trust new key" for a changed key)
// remembers the key, and Cancel is the default.
class HostKeyDialogPrompt : public HostKeyPrompt {
public:
    QCoro::Task<bool> trustNewHost(HostKeyCandidate candidate) override;
    QCoro::Task<bool> trustChangedHost(HostKeyCandidate candidate) override;
};

std::shared_ptr<HostKeyPrompt> makeHostKeyDialogPrompt();

}  // namespace fenwa
