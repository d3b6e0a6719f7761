#pragma once

#include <QString>

namespace fenwa {

class UrlLauncher;

// An absolute https URL with a host.
bool isAbsoluteHttpsUrl(const QString& link);
// Hands a link that came from outside (a feed, the remote configuration) to the default browser,
// only when it is an absolute https URL; false when it was refused.
bool openHttpsLink(UrlLauncher& launcher, const QString& link);

}  // namespace fenwa
