/*
 * Parses a link strictly and passes it to the launcher only when it is https with a host.
 */
#include "shell/external_link.h"

#include <QUrl>

#include "core/platform/url_launcher.h"

namespace fenwa {

bool isAbsoluteHttpsUrl(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && link.startsWith(QLatin1String("https://")) &&
           url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool openHttpsLink(UrlLauncher& launcher, const QString& link) {
    if (!isAbsoluteHttpsUrl(link)) return false;
    launcher.launchUrl(QUrl(link, QUrl::StrictMode));
    return true;
}

}  // namespace fenwa
