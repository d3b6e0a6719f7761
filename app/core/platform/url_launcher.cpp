/*
 * Sends URLs to the channel as text and returns its yes-or-no answer.
 */
#include "core/platform/url_launcher.h"

#include <QVariantMap>

#include "core/platform/channel_call.h"

namespace fenwa {

namespace u = protocol::url_launcher;

QFuture<bool> ChannelUrlLauncher::launchUrl(const QUrl& url) {
    // Full encoding keeps the text plain ASCII: a space in the path travels as %20.
    return platform_detail::callBool(channel_, u::kLaunchUrl, QVariantMap{{QString(u::kUrl), url.toString(QUrl::FullyEncoded)}});
}

QFuture<bool> ChannelUrlLauncher::canLaunchUrl(const QUrl& url) {
    return platform_detail::callBool(channel_, u::kCanLaunchUrl,
                                     QVariantMap{{QString(u::kUrl), url.toString(QUrl::FullyEncoded)}});
}

}  // namespace fenwa
