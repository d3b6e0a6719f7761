#pragma once

// Asks the user about an SFTP server seen for the first time, showing its key's SHA-256 fingerprint.

#include <QWidget>

#include <memory>

#include "cloud/providers/sftp/host_key_prompt.h"

namespace fenwa {

// The confirmation text for a candidate key.
QString hostKeyQuestion(const HostKeyCandidate& candidate);

// Shows a modal question over the active window; only "Trust" remembers the key.
class HostKeyDialogPrompt : public HostKeyPrompt {
public:
    QCoro::Task<bool> trustNewHost(HostKeyCandidate candidate) override;
};

std::shared_ptr<HostKeyPrompt> makeHostKeyDialogPrompt();

}  // namespace fenwa
