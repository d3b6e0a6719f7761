#pragma once

#include <QString>

namespace fenwa {

struct PackageInfo {
    QString appName;      // the application's name as the platform knows it (its executable)
    QString version;      // e.g. "1.0.0"
    QString buildNumber;  // e.g. "1"
    bool operator==(const PackageInfo&) const = default;
};

// The package information of this run: read on the first call, the same record afterwards.
const PackageInfo& cachedPackageInfo();

}  // namespace fenwa
