/*
 * Looks a key up in the environment first, then in a JSON file in the given folder, and returns
 * the first non-empty text it finds.
 */
#include "model/deployment_settings.h"

#include <QCoreApplication>
#include <QDir>

#include "model/json_util.h"
#include "model/store_io.h"

namespace fenwa {

std::optional<QString> deploymentSetting(const QString& key, const QString& folder) {
    // The key "remote_config_url" is looked up as FENWA_REMOTE_CONFIG_URL.
    const QString fromEnv = qEnvironmentVariable(("FENWA_" + key.toUpper()).toUtf8().constData());
    if (!fromEnv.isEmpty()) return fromEnv;
    try {
        const auto data = readFileIfExists(QDir(folder).filePath(QString::fromLatin1(kDeploymentFileName)));
        if (!data) return std::nullopt;
        const Json settings = parseJson(*data);
        // A value that is not a text throws here and is caught below, so it counts as unset.
        const auto value = optionalText(settings, key.toUtf8().constData());
        // An empty text falls through to the final none, so callers cannot tell it from an absent
        // key.
        if (value && !value->isEmpty()) return value;
    } catch (const std::exception&) {
        // A damaged file configures nothing.
    }
    return std::nullopt;
}

std::optional<QString> deploymentSetting(const QString& key) {
    return deploymentSetting(key, QCoreApplication::applicationDirPath());
}

}  // namespace fenwa
