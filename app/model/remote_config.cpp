/*
 * Holds a map of named values that starts as a copy of the defaults and is overwritten by the
 * texts of one POST request. The first ensureFetched call starts fetchQuietly, which runs fetch,
 * which hands the body to mergeResponse; the shared future finishes whether that succeeds or not.
 * The untouched defaults_ map supplies the type each incoming text is read as, and values_ is what
 * readers see.
 */
#include "model/remote_config.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include "core/app_log.h"
#include "core/errors.h"
#include "model/deployment_settings.h"
#include "model/json_util.h"

namespace fenwa {

std::optional<RemoteConfigEndpoint> RemoteConfigEndpoint::fromDeployment() {
    const auto url = deploymentSetting(QStringLiteral("remote_config_url"));
    const auto project = deploymentSetting(QStringLiteral("remote_config_project"));
    const auto appId = deploymentSetting(QStringLiteral("remote_config_app_id"));
    const auto key = deploymentSetting(QStringLiteral("remote_config_api_key"));
    if (!url || !project || !appId || !key) return std::nullopt;
    return RemoteConfigEndpoint{*url, *project, *appId, *key};
}

QString RemoteConfigEndpoint::fetchUrl() const {
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/v1/projects/") + projectNumber + QStringLiteral("/namespaces/firebase:fetch");
}

bool RemoteConfigEndpoint::isSecure() const {
    const QUrl url(baseUrl, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

namespace {

// The endpoint when it is safe to send the key to; otherwise none, logged without the address
// (it may carry a secret of its own).
std::optional<RemoteConfigEndpoint> secureOnly(std::optional<RemoteConfigEndpoint> endpoint) {
    // A missing endpoint passes through without a log line; only a configured one that fails the
    // check is reported.
    if (!endpoint || endpoint->isSecure()) return endpoint;
    appLog(QStringLiteral("RemoteConfig"),
           QStringLiteral("The remote-configuration address is not an absolute https address; the fetch is off"));
    return std::nullopt;
}

}  // namespace

// The QVariant type given here is also the type the service's text is converted to, so it must be
// the one readers expect.
const RemoteConfig::Values& RemoteConfig::builtInDefaults() {
    static const Values v = {
        {QStringLiteral("show_savings_calculator"), QVariant(true)},
        {QStringLiteral("show_benchmark_inline"), QVariant(true)},
        {QStringLiteral("feedback_url"), QVariant(QString())},
    };
    return v;
}

// The copy into defaults_ must come before the move into values_. Members are initialised in
// declaration order, so swapping the two in the class would leave defaults_ with a moved-from map.
RemoteConfig::RemoteConfig(Values defaults, std::optional<RemoteConfigEndpoint> endpoint)
    : defaults_(defaults), values_(std::move(defaults)), endpoint_(secureOnly(std::move(endpoint))) {}

std::shared_ptr<RemoteConfig> RemoteConfig::defaults() {
    static auto instance = std::make_shared<RemoteConfig>(builtInDefaults(), RemoteConfigEndpoint::fromDeployment());
    return instance;
}

QFuture<void> RemoteConfig::ensureFetched() {
    // fetched_ is set before the task starts and stays set after a failure, so later calls join
    // the same future and no second request is made.
    if (!fetched_) {
        fetched_.emplace();
        fetched_->reportStarted();
        fetchTask_ = fetchQuietly();
    }
    return fetched_->future();
}

QCoro::Task<void> RemoteConfig::fetchQuietly() {
    // Never inside the caller's stack: start-up goes on at once.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    try {
        co_await fetch();
    } catch (...) {
        // Every failure leaves the values as they are, silently.
    }
    // Reached after success and failure alike, so a caller waiting on the future is released
    // either way.
    fetched_->reportFinished();
}

QCoro::Task<void> RemoteConfig::fetch() {
    if (!endpoint_) co_return;  // not configured for this deployment
    // Declared before the reply, so the reply is destroyed first and never outlives its manager.
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(endpoint_->fetchUrl())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("x-goog-api-key", endpoint_->apiKey.toUtf8());
    request.setTransferTimeout(kTimeoutMs);
    Json body = Json::object();
    body["appId"] = toStd(endpoint_->appId);
    body["appInstanceId"] = "fenwa_desktop";
    std::unique_ptr<QNetworkReply> reply(network.post(request, compactJson(body)));
    co_await reply.get();  // the transfer time-out ends a stalled exchange
    // Without an HTTP answer the attribute is empty and the status is 0, which selects the
    // "unreachable" text below; a 404 gives "HTTP 404".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        throw Exception(status ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("Remote configuration unreachable"));
    mergeResponse(reply->readAll());
}

void RemoteConfig::mergeResponse(const QByteArray& data) {
    const Json response = parseJson(data);
    if (!response.is_object()) throw Exception(QStringLiteral("Expected a JSON object"));
    const Json& entries = member(response, "entries");
    if (entries.is_null()) return;
    if (!entries.is_object()) throw Exception(QStringLiteral("\"entries\" must be an object"));
    for (const auto& [k, v] : entries.items()) {
        // A null value keeps whatever the key holds now. A value of another non-text type stops
        // the merge at that point.
        if (v.is_null()) continue;
        if (!v.is_string()) throw Exception(QStringLiteral("Remote configuration values must be texts"));
        const QString key = fromStd(k);
        const QString text = fromStd(v.get<std::string>());
        // Looked up in defaults_, not values_, so an earlier merge can't change how a key is read.
        const auto found = defaults_.find(key);
        const std::optional<QVariant> def = found == defaults_.end() ? std::nullopt : std::optional<QVariant>(found->second);
        if (def && def->typeId() == QMetaType::Bool) {
            // Only the exact text "true" counts; "True" and "1" both give false.
            values_[key] = QVariant(text == QLatin1String("true"));
        } else if (def && (def->typeId() == QMetaType::LongLong || def->typeId() == QMetaType::Int)) {
            bool ok = false;
            const qint64 n = text.toLongLong(&ok);
            // "12" is stored as a number; "12.5" doesn't parse, so the key goes back to its
            // default.
            values_[key] = ok ? QVariant(n) : *def;
        } else {
            values_[key] = QVariant(text);
        }
    }
}

std::optional<QVariant> RemoteConfig::value(const QString& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : std::optional<QVariant>(it->second);
}

// A key without a default is stored as text, so even "true" from the service reads as false here.
bool RemoteConfig::boolValue(const QString& key) const {
    const auto v = value(key);
    return v && v->typeId() == QMetaType::Bool && v->toBool();
}

QString RemoteConfig::feedbackUrl() const {
    const auto v = value(QStringLiteral("feedback_url"));
    return v && v->typeId() == QMetaType::QString ? v->toString() : QString();
}

}  // namespace fenwa
