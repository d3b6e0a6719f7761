#pragma once

// The update checker: reads the release feed (an RSS appcast), compares the newest version with
// the running one and publishes where to get it. It never downloads anything itself.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/package_info.h"
#include "core/providers.h"
#include "core/state_fields.h"
#include "model/enums.h"

class QNetworkAccessManager;

namespace fenwa {

#define FENWA_UPDATE_STATE_FIELDS(F, C, J, K) \
    F(UpdateStatus, status, UpdateStatus::idle) \
    F(std::optional<QString>, version) \
    C(std::optional<QString>, downloadUrl, clearDownloadUrl) /* none unless isAllowedDownloadUrl accepted it */ \
    C(std::optional<QString>, releaseNotesUrl, clearReleaseNotesUrl) \
    F(std::optional<QDateTime>, lastChecked)
struct UpdateState {
    FENWA_STATE_FIELDS(UpdateState, FENWA_UPDATE_STATE_FIELDS)
    bool operator==(const UpdateState&) const = default;
};

struct UpdateInfo {
    QString version;
    std::optional<QString> downloadUrl;
    std::optional<QString> releaseNotesUrl;
    bool operator==(const UpdateInfo&) const = default;
};

// Where the feed is and which hosts may serve downloads, from the deployment settings
// ("update_feed_url"; "update_download_hosts", the two host names separated by a comma).
struct UpdateFeed {
    QString feedUrl;  // empty: no checks at all
    QStringList allowedHosts;
    static UpdateFeed fromDeployment();
};
inline const Provider<UpdateFeed> updateFeedProvider("updateFeed", [](Ref&) { return UpdateFeed::fromDeployment(); });
// The version of the running application.
inline const Provider<QString> runningVersionProvider("runningVersion", [](Ref&) { return cachedPackageInfo().version; });

// The first item of the feed, or none when there is no item or its version is missing or empty.
// Throws on a document that is not well-formed XML.
std::optional<UpdateInfo> parseAppcast(const QString& feed, const QStringList& allowedHosts);
// "1.2.10+45" -> {1, 2, 10}; none when a piece before the first "+" or "-" is not a number.
std::optional<std::vector<int>> parseVersionNumbers(const QString& version);
bool isNewerVersion(const QString& candidate, const QString& running);
// An absolute https URL on one of the allowed hosts.
bool isAllowedDownloadUrl(const std::optional<QString>& url, const QStringList& allowedHosts);

class UpdateNotifier : public Notifier<UpdateState> {
public:
    static constexpr int kTimeoutMs = 10000;
    static constexpr int kPeriodMs = 24 * 60 * 60 * 1000;

    // Once per process: waits for the stored "check automatically" value, and only when it is on
    // checks and arms the daily timer.
    QCoro::Task<void> startAutoCheck();
    // One check; never fails (a failure is the status error).
    QCoro::Task<void> checkNow();
    // The "Check for updates" action: one check, then the daily timer starts again from it.
    QCoro::Task<void> checkManually();
    // Cancels the timer and re-arms it when the switch is on.
    void scheduleUpdateChecks();

    bool checking() const { return checking_; }
    bool timerArmed() const { return timer_ && timer_->isActive(); }

protected:
    UpdateState build() override;

private:
    bool started_ = false;
    bool checking_ = false;
    std::shared_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<QTimer> timer_;
    RunCounter runs_;  // joined only: a check goes stale with the notifier
};

inline const NotifierProvider<UpdateNotifier> updateNotifierProvider("updateNotifier");

}  // namespace fenwa
