/*
 * Fetches an appcast feed and publishes whether it offers a newer version than the running one.
 * checkNow does one round: it downloads the feed, parseAppcast takes the version and links from
 * the first item, and isNewerVersion decides the state to publish. startAutoCheck runs a round at
 * start and leaves the repeats to a timer, while checkManually wraps the same round and restarts
 * the timer afterwards. checking_ marks a round in progress for the timer and for checkManually,
 * and each coroutine tests its run guard after an await before it touches the object again.
 */
#include "shell/update_notifier.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QXmlStreamReader>

#include <qcoro/qcoronetworkreply.h>

#include "core/errors.h"
#include "model/deployment_settings.h"
#include "model/settings_notifiers.h"

namespace fenwa {

namespace {

const QString kSparkleNs = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// Matches by namespace, whatever prefix the feed binds to it, or by the literal "sparkle:" name,
// which is the test that works without namespace processing.
bool isSparkle(const QXmlStreamReader& xml, QLatin1StringView localName) {
    if (xml.namespaceUri() == kSparkleNs && xml.name() == localName) return true;
    return xml.qualifiedName() == QStringLiteral("sparkle:") + localName;
}

// An enclosure attribute in the Sparkle namespace, else by its prefixed name.
std::optional<QString> sparkleAttribute(const QXmlStreamAttributes& attributes, QLatin1StringView localName) {
    if (attributes.hasAttribute(kSparkleNs, localName)) return attributes.value(kSparkleNs, localName).toString();
    const QString plain = QStringLiteral("sparkle:") + localName;
    for (const QXmlStreamAttribute& a : attributes)
        if (a.qualifiedName() == plain) return a.value().toString();
    return std::nullopt;
}

// Raw fields of the first item. The optionals tell a missing element from an empty one, which
// matters to the order of choice in parseAppcast.
struct ItemFields {
    bool found = false;
    std::optional<QString> shortVersion, version, releaseNotes;
    bool hasEnclosure = false;
    QXmlStreamAttributes enclosure;
};

// Reads the whole document; false when it is not well-formed (with or without namespaces).
bool readFirstItem(const QString& feed, bool namespaces, ItemFields& out) {
    QXmlStreamReader xml(feed);
    xml.setNamespaceProcessing(namespaces);
    // A second pass must not keep fields from a first one that broke off at an error.
    out = {};
    while (!xml.atEnd()) {
        xml.readNext();
        // After the first item the loop only reads on to the end, so an error further down still
        // makes the result false.
        if (out.found || !xml.isStartElement() || xml.qualifiedName() != QLatin1String("item")) continue;
        out.found = true;
        // The item's direct children.
        while (xml.readNextStartElement()) {
            auto text = [&xml] { return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed(); };
            if (isSparkle(xml, QLatin1StringView("shortVersionString"))) {
                // The text is read even for a repeated element, because that moves the reader past
                // it; only the first value is kept.
                const QString t = text();
                if (!out.shortVersion) out.shortVersion = t;
            } else if (isSparkle(xml, QLatin1StringView("version"))) {
                const QString t = text();
                if (!out.version) out.version = t;
            } else if (isSparkle(xml, QLatin1StringView("releaseNotesLink"))) {
                const QString t = text();
                if (!out.releaseNotes) out.releaseNotes = t;
            } else if (xml.qualifiedName() == QLatin1String("enclosure") && !out.hasEnclosure) {
                out.hasEnclosure = true;
                out.enclosure = xml.attributes();
                // Moves to the end of the element, so the next step finds a sibling and not a
                // child. The attributes are copied before that.
                xml.skipCurrentElement();
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    return !xml.hasError();
}

}  // namespace

// Blank entries are dropped and the others trimmed: "a.example, ,b.example" gives two hosts.
// Without the setting the list is empty and no download link is accepted.
UpdateFeed UpdateFeed::fromDeployment() {
    UpdateFeed feed;
    feed.feedUrl = deploymentSetting(QStringLiteral("update_feed_url")).value_or(QString());
    const QString hosts = deploymentSetting(QStringLiteral("update_download_hosts")).value_or(QString());
    for (const QString& h : hosts.split(u',', Qt::SkipEmptyParts))
        if (!h.trimmed().isEmpty()) feed.allowedHosts << h.trimmed();
    return feed;
}

std::optional<UpdateInfo> parseAppcast(const QString& feed, const QStringList& allowedHosts) {
    ItemFields item;
    // A feed that uses the "sparkle:" names without declaring the namespace is read by plain names.
    if (!readFirstItem(feed, true, item) && !readFirstItem(feed, false, item))
        throw Exception(QStringLiteral("The appcast is not well-formed XML"));
    if (!item.found) return std::nullopt;
    // Elements come before enclosure attributes, and the short version before the plain one. Only
    // a missing field passes on to the next; an empty one ends the search without a result.
    std::optional<QString> version = item.shortVersion;
    if (!version) version = item.version;
    if (!version && item.hasEnclosure) version = sparkleAttribute(item.enclosure, QLatin1StringView("shortVersionString"));
    if (!version && item.hasEnclosure) version = sparkleAttribute(item.enclosure, QLatin1StringView("version"));
    if (!version || version->isEmpty()) return std::nullopt;
    UpdateInfo info{*version, std::nullopt, std::nullopt};
    if (item.hasEnclosure && item.enclosure.hasAttribute(QStringLiteral("url"))) {
        const QString url = item.enclosure.value(QStringLiteral("url")).toString();
        // A refused link does not discard the update: the version is still reported, with
        // downloadUrl left empty.
        if (isAllowedDownloadUrl(url, allowedHosts)) info.downloadUrl = url;
    }
    if (item.releaseNotes && !item.releaseNotes->isEmpty()) info.releaseNotesUrl = item.releaseNotes;
    return info;
}

// Cuts at the first plus or minus sign and reads the rest as numbers between dots: "1.4.2+7" gives
// 1, 4, 2. An empty piece as in "1..2", a character other than 0 to 9 or a number too large for
// int gives nullopt.
std::optional<std::vector<int>> parseVersionNumbers(const QString& version) {
    qsizetype cut = version.size();
    for (qsizetype i = 0; i < version.size(); ++i) {
        if (version[i] == u'+' || version[i] == u'-') {
            cut = i;
            break;
        }
    }
    const QString head = version.left(cut);
    if (head.isEmpty()) return std::nullopt;
    std::vector<int> numbers;
    for (const QString& piece : head.split(u'.')) {
        if (piece.isEmpty()) return std::nullopt;
        for (const QChar c : piece)
            if (c < u'0' || c > u'9') return std::nullopt;
        bool ok = false;
        const int n = piece.toInt(&ok);
        if (!ok) return std::nullopt;
        numbers.push_back(n);
    }
    return numbers;
}

bool isNewerVersion(const QString& candidate, const QString& running) {
    const auto a = parseVersionNumbers(candidate);
    const auto b = parseVersionNumbers(running);
    // A version that cannot be read is never offered as an update.
    if (!a || !b) return false;
    // The shorter list is filled up with zeros, so "2.0" and "2.0.0" are equal, while "1.10" is
    // newer than "1.9.3" because 10 is compared with 9 as a number.
    const size_t n = std::max(a->size(), b->size());
    for (size_t i = 0; i < n; ++i) {
        const int x = i < a->size() ? (*a)[i] : 0;
        const int y = i < b->size() ? (*b)[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

bool isAllowedDownloadUrl(const std::optional<QString>& text, const QStringList& allowedHosts) {
    if (!text || text->isEmpty()) return false;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return false;
    if (!text->startsWith(QLatin1String("https://")) || url.scheme() != QLatin1String("https")) return false;
    // The standard port only: a link to another service on the same host is not a download.
    if (url.port() != -1 && url.port() != 443) return false;
    if (!url.userInfo().isEmpty()) return false;
    // The whole host must match: with "a.example" in the list, "files.a.example" is refused. QUrl
    // gives the host in lower case and encoded form, so entries must be written that way.
    return allowedHosts.contains(url.host(QUrl::FullyEncoded));
}

UpdateState UpdateNotifier::build() {
    network_ = std::make_shared<QNetworkAccessManager>();
    return {};
}

QCoro::Task<void> UpdateNotifier::startAutoCheck() {
    if (started_) co_return;
    started_ = true;
    const RunGuard run = runs_.join(this);
    // The stored switch, not its default: a user who turned checks off is not checked at start.
    auto& autoCheck = container().notifier(autoCheckUpdatesProvider);
    auto loaded = autoCheck.whenLoaded();
    co_await loaded;
    if (!run || !container().read(autoCheckUpdatesProvider)) co_return;
    // Without a feed the automatic check ends silently; checkNow would publish an error for it.
    if (container().read(updateFeedProvider).feedUrl.isEmpty()) co_return;
    auto checking = checkNow();
    co_await checking;
    if (!run) co_return;
    scheduleUpdateChecks();
}

void UpdateNotifier::scheduleUpdateChecks() {
    // Stopped before the switch is read, so a call after checks were turned off leaves no timer
    // running.
    if (timer_) timer_->stop();
    if (!container().read(autoCheckUpdatesProvider)) return;
    // Made and connected once, then reused, so repeated calls do not add further timeouts.
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(kPeriodMs);
        QObject::connect(timer_.get(), &QTimer::timeout, this, [this] {
            if (!checking_) checkNow();
        });
    }
    timer_->start();
}

QCoro::Task<void> UpdateNotifier::checkNow() {
    // checkManually sets both the flag and the checking status before it calls, so that
    // combination has to pass. The timer tests checking_ itself.
    if (checking_ && state().status != UpdateStatus::checking) co_return;
    checking_ = true;
    publish({.status = UpdateStatus::checking});
    const RunGuard run = runs_.join(this);
    const UpdateFeed feed = container().read(updateFeedProvider);
    const QString running = container().read(runningVersionProvider);
    std::shared_ptr<QNetworkAccessManager> network = network_;  // lives as long as this request
    std::optional<UpdateInfo> info;
    bool failed = false;
    try {
        if (feed.feedUrl.isEmpty()) throw Exception(QStringLiteral("No update feed is configured"));
        QNetworkRequest request{QUrl(feed.feedUrl)};
        request.setTransferTimeout(kTimeoutMs);
        std::unique_ptr<QNetworkReply> reply(network->get(request));
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The status is 0 when no HTTP answer arrived, which selects the second message.
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
            throw Exception(status ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("Update feed unreachable"));
        const QString body = QString::fromUtf8(reply->readAll());
        if (body.isEmpty()) throw Exception(QStringLiteral("Empty appcast response"));
        info = parseAppcast(body, feed.allowedHosts);
        if (!info) throw Exception(QStringLiteral("No <item> found in appcast"));
    } catch (const std::exception&) {
        failed = true;  // shown only as "Couldn't check for updates"
    }
    if (!run) co_return;
    const QDateTime now = QDateTime::currentDateTime();
    if (failed) {
        publish({.status = UpdateStatus::error, .lastChecked = now});
    } else if (isNewerVersion(info->version, running)) {
        // When the item has no accepted link, the clear flag is set along with the empty value.
        publish({.status = UpdateStatus::available,
                 .version = info->version,
                 .downloadUrl = info->downloadUrl,
                 .releaseNotesUrl = info->releaseNotesUrl,
                 .lastChecked = now,
                 .clearDownloadUrl = !info->downloadUrl,
                 .clearReleaseNotesUrl = !info->releaseNotesUrl});
    } else {
        publish({.status = UpdateStatus::upToDate, .lastChecked = now});
    }
    checking_ = false;
}

QCoro::Task<void> UpdateNotifier::checkManually() {
    if (checking_) co_return;
    checking_ = true;
    // No tick may fall into a manual check; scheduleUpdateChecks starts a full period after it.
    if (timer_) timer_->stop();
    publish({.status = UpdateStatus::checking});
    const RunGuard run = runs_.join(this);
    auto checking = checkNow();
    co_await checking;
    if (!run) co_return;
    checking_ = false;
    scheduleUpdateChecks();
}

}  // namespace fenwa
