/*
 * Asks the screen channel for displays and turns its replies into DisplayInfo values. Both queries
 * share one converter, so a display reads the same alone or in a list.
 */
#include "core/platform/screen_info.h"

#include <QVariantMap>

#include "core/platform/channel_call.h"

namespace fenwa {

namespace s = protocol::screen;

namespace {
// Missing keys do not fail: numbers become 0, the name becomes empty and the scale 1.0.
DisplayInfo displayFrom(const QVariant& value) {
    const QVariantMap m = value.toMap();
    auto i = [&m](QLatin1String key) { return m.value(QString(key)).toInt(); };
    return {m.value(QString(s::kName)).toString(),
            QRect(i(protocol::kX), i(protocol::kY), i(protocol::kWidth), i(protocol::kHeight)),
            QRect(i(s::kVisibleX), i(s::kVisibleY), i(s::kVisibleWidth), i(s::kVisibleHeight)),
            m.value(QString(s::kScaleFactor), 1.0).toDouble()};
}
}  // namespace

QFuture<DisplayInfo> ChannelScreenInfo::primaryDisplay() {
    return platform_detail::call(channel_, s::kGetPrimaryDisplay).then(displayFrom);
}

QFuture<QList<DisplayInfo>> ChannelScreenInfo::allDisplays() {
    return platform_detail::call(channel_, s::kGetAllDisplays).then([](const QVariant& value) {
        QList<DisplayInfo> displays;
        // Keeps the order of the reply; an invalid reply gives an empty list.
        for (const QVariant& item : value.toList()) displays.append(displayFrom(item));
        return displays;
    });
}

}  // namespace fenwa
