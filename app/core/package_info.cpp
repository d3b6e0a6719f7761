/*
 * Freezes the application name on the first call beside two build-time strings, so set the name
 * earlier.
 */
#include "core/package_info.h"

#include <QCoreApplication>

namespace fenwa {

const PackageInfo& cachedPackageInfo() {
    static const PackageInfo info{QCoreApplication::applicationName(), QStringLiteral(FENWA_VERSION), QStringLiteral(FENWA_BUILD_NUMBER)};
    return info;
}

}  // namespace fenwa
