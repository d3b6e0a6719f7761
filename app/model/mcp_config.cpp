/*
 * Mirrors a few settings into a JSON file for another process. A settings change calls
 * syncMcpConfig(), which starts write() as a coroutine and keeps its task in pending_. write()
 * waits for the output folder, skips content it has already handled, and passes the bytes to the
 * store worker.
 */
#include "model/mcp_config.h"

#include <QDeadlineTimer>
#include <QDir>


#include "core/app_log.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/signal_wait.h"
#include "model/json_util.h"
#include "model/store_io.h"

namespace fenwa {

std::optional<QString> mcpConfigFile() {
#ifdef Q_OS_WIN
    const QString home = qEnvironmentVariable("USERPROFILE");
#else
    const QString home = qEnvironmentVariable("HOME");
#endif
    if (home.isEmpty()) return std::nullopt;
    return QDir(home).filePath(QStringLiteral(".fenwa/mcp_config.json"));
}

QString mcpConfigSignature(const AppSettings& settings, const QString& outputFolder) {
    // With chaining off, provider gdrive and folder /out this gives "true|false|gdrive|/out".
    return QStringLiteral("true|") + (settings.autoChain ? QStringLiteral("true") : QStringLiteral("false")) +
           QLatin1Char('|') + (settings.defaultCloud ? storageKey(*settings.defaultCloud) : QStringLiteral("null")) +
           QLatin1Char('|') + outputFolder;
}

void McpConfigWriter::syncMcpConfig() {
    // Drops finished tasks, so the list does not grow with every settings change.
    std::erase_if(pending_, [](const QCoro::Task<void>& t) { return t.isReady(); });
    pending_.push_back(write(container_.read(appSettingsProvider)));
}

Subscription McpConfigWriter::listenToSettings() {
    // The callback holds a bare pointer to the writer, so the subscription must end before the
    // writer does.
    return container_.listen(appSettingsProvider, [this](const AppSettings&, const AppSettings&) { syncMcpConfig(); });
}

QCoro::Task<QString> McpConfigWriter::outputFolderWithin(int timeoutMs) {
    auto& folder = container_.notifier(outputFolderProvider);
    QDeadlineTimer deadline(timeoutMs);
    // A change may arrive while the folder is still loading, so the state is checked again, each
    // time waiting only for what remains of the deadline.
    while (folder.state().isLoading() && !deadline.hasExpired()) {
        SignalWait changed(&folder, &NotifierBase::changed,
                           std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        co_await changed;
    }
    co_return folder.state().valueOr(QString());
}

// Takes the settings by value, because a reference might not outlive the suspensions below.
QCoro::Task<void> McpConfigWriter::write(AppSettings settings) {
    // A local copy, since the writer may be destroyed during the wait; it is tested before any
    // member is touched again.
    const std::weak_ptr<int> alive = alive_;
    try {
        const QString folder = co_await outputFolderWithin(kOutputFolderWaitMs);
        if (alive.expired()) co_return;
        // Computed after the wait because the folder is part of it.
        const QString signature = mcpConfigSignature(settings, folder);
        if (lastSignature_ == signature) co_return;
        // Kept before writing, so a failed write is not retried until the content changes.
        lastSignature_ = signature;
        const auto path = mcpConfigFile();
        if (!path) {
            appLog(QStringLiteral("MCP"), QStringLiteral("Config write skipped: no home folder is known"));
            co_return;
        }
        Json content = Json::object();
        content["schema_version"] = 1;
        content["mcp_feature_enabled"] = true;
        content["default_cloud_provider"] = settings.defaultCloud ? Json(toStd(storageKey(*settings.defaultCloud))) : Json(nullptr);
        content["output_path"] = toStd(folder);
        content["app_support_path"] = toStd(appSupportDir());
        // The job owns copies of the path and bytes, so it does not depend on the writer.
        auto job = [file = *path, data = compactJson(content)] { writeFileWhole(file, data); };
        auto writing = onStoreWorker(std::move(job));
        // Nothing after this point uses a member, so no second check of alive is needed.
        co_await writing;
    } catch (const std::exception& e) {
        appLog(QStringLiteral("MCP"), QStringLiteral("Config write failed: ") + errorText(e));
    }
}

}  // namespace fenwa
