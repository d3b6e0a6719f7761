#pragma once

#include <QFuture>
#include <QFutureInterface>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>

#include "core/providers.h"

namespace fenwa {

// Where the remote-configuration service is; all four come from the deployment settings.
struct RemoteConfigEndpoint {
    QString baseUrl;        // scheme and host, e.g. "https://host"
    QString projectNumber;
    QString appId;
    QString apiKey;         // sent in a header, never logged

    // From the deployment settings; none when any of the four is missing (no fetch then).
    static std::optional<RemoteConfigEndpoint> fromDeployment();
    QString fetchUrl() const;
    // Whether baseUrl is an absolute https address with a host: the API key never travels in
    // clear text.
    bool isSecure() const;
};

// A few values that can change without a release: built-in defaults, merged once per run with what
// the service returns. Readers see the defaults until the merge has run. Main thread only.
class RemoteConfig {
public:
    using Values = std::map<QString, QVariant>;  // bool, qint64 or QString

    static const Values& builtInDefaults();

    // An endpoint that is not secure (isSecure) disables the fetch, and the log says so.
    RemoteConfig(Values defaults, std::optional<RemoteConfigEndpoint> endpoint);

    // The process's instance, made with the built-in defaults and the deployment's endpoint.
    static std::shared_ptr<RemoteConfig> defaults();

    // Starts the one fetch on the first call; every call returns its completion. Never fails.
    QFuture<void> ensureFetched();
    // One request and the merge; throws on any failure (members merged before it stay).
    QCoro::Task<void> fetch();

    std::optional<QVariant> value(const QString& key) const;
    bool boolValue(const QString& key) const;
    // "feedback_url" when it is a text, else "".
    QString feedbackUrl() const;

    // Merges the "entries" member of a service response into the values (see fetch()).
    void mergeResponse(const QByteArray& body);

    static constexpr int kTimeoutMs = 3000;

private:
    QCoro::Task<void> fetchQuietly();

    const Values defaults_;
    Values values_;
    std::optional<RemoteConfigEndpoint> endpoint_;
    std::optional<QFutureInterface<void>> fetched_;
    std::optional<QCoro::Task<void>> fetchTask_;
};

using RemoteConfigPtr = std::shared_ptr<RemoteConfig>;
inline const Provider<RemoteConfigPtr> remoteConfigProvider("remoteConfig", [](Ref&) { return RemoteConfig::defaults(); });

}  // namespace fenwa
