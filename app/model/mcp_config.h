#pragma once

// The small JSON file a separate Model Context Protocol server reads to learn a few settings:
// <home>/.fenwa/mcp_config.json, rewritten only when its content would change.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core/providers.h"
#include "model/settings_notifiers.h"

namespace fenwa {

// The file's path under the user's home folder (USERPROFILE on Windows, HOME elsewhere), or none
// when no home folder is known.
std::optional<QString> mcpConfigFile();

// The text whose change triggers a rewrite: "true|<autoChain>|<provider key or null>|<folder>".
QString mcpConfigSignature(const AppSettings& settings, const QString& outputFolder);

// Writes the MCP file for one container's settings. The root gate owns one for its lifetime.
class McpConfigWriter {
public:
    explicit McpConfigWriter(ProviderContainer& container) : container_(container) {}

    // Reads the current settings and schedules the write without waiting for it; a failure is
    // logged as "[MCP] Config write failed: " and the error.
    void syncMcpConfig();
    // Calls syncMcpConfig() whenever the settings change, until the subscription ends.
    Subscription listenToSettings();

    // The write itself: waits up to 2 s for the output folder ("" after that), compares the
    // signature with the last one, and writes the file when it differs.
    QCoro::Task<void> write(AppSettings settings);

    const std::optional<QString>& lastSignature() const { return lastSignature_; }
    static constexpr int kOutputFolderWaitMs = 2000;

private:
    QCoro::Task<QString> outputFolderWithin(int timeoutMs);

    ProviderContainer& container_;
    std::optional<QString> lastSignature_;
    std::vector<QCoro::Task<void>> pending_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // expires with the writer
};

}  // namespace fenwa
