#pragma once

// Settings that come with a deployment rather than with the code: service addresses, application
// ids and keys. They are read from "fenwa_deployment.json" beside the executable (one JSON object
// of texts) or from the environment, where FENWA_ and the key in upper case wins over the file:
//
//   {"remote_config_url": "https://…", "remote_config_project": "…", "remote_config_app_id": "…",
//    "remote_config_api_key": "…"}
//
// An absent or empty value means the feature that needs it is off. Values may be secrets: they are
// never logged or shown. README ("The deployment file") lists every key.

#include <QString>

#include <optional>

namespace fenwa {

inline constexpr const char* kDeploymentFileName = "fenwa_deployment.json";

// The value of one setting, or none when neither the environment nor the file gives a non-empty one.
std::optional<QString> deploymentSetting(const QString& key);

// The same, reading the file from the given folder (tests).
std::optional<QString> deploymentSetting(const QString& key, const QString& folder);

}  // namespace fenwa
