/*
 * Carries the web view interface over a method channel: requests go out as named calls, and
 * continuations turn the untyped replies into typed results. Host events travel the other way and
 * are re-emitted as load signals carrying the view's id.
 */
#include "core/platform/web_view_service.h"

#include <QVariantMap>

#include "core/platform/channel_call.h"

namespace fenwa {

using namespace platform_detail;
namespace wv = protocol::webview;

ChannelWebViewService::ChannelWebViewService(engine::MethodChannel* channel, QObject* parent)
    : WebViewService(parent), channel_(channel) {
    // Events other than these two are dropped, and a missing id reads as 0.
    connect(channel_, &engine::MethodChannel::eventReceived, this, [this](const QString& event, const QVariant& args) {
        const QVariantMap m = args.toMap();
        const int id = m.value(QString(wv::kId)).toInt();
        if (event == wv::kEventLoadFinished) emit loadFinished(id);
        else if (event == wv::kEventLoadError) emit loadError(id, m.value(QString(wv::kDescription)).toString());
    });
}

QFuture<std::optional<QString>> ChannelWebViewService::runtimeVersion() {
    // An invalid or empty reply counts as no runtime. A failed call skips this continuation and
    // its exception passes to the returned future.
    return call(channel_, wv::kGetRuntimeVersion).then([](const QVariant& value) -> std::optional<QString> {
        if (!value.isValid() || value.toString().isEmpty()) return std::nullopt;
        return value.toString();
    });
}

QFuture<void> ChannelWebViewService::createEnvironment(const QString& userDataFolder) {
    return callVoid(channel_, wv::kCreateEnvironment, QVariantMap{{QString(wv::kUserDataFolder), userDataFolder}});
}

QFuture<WebViewHandle> ChannelWebViewService::createView(const QUrl& url) {
    // The handle keeps the widget in a QPointer, so it reads null once the widget is destroyed.
    return call(channel_, wv::kCreateView, QVariantMap{{QString(wv::kUrl), url.toString()}}).then([](const QVariant& value) {
        const QVariantMap m = value.toMap();
        return WebViewHandle{m.value(QString(wv::kId)).toInt(), m.value(QString(wv::kWidget)).value<QObject*>()};
    });
}

}  // namespace fenwa
