#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

namespace fenwa::engine {
class MethodChannel;
}

namespace fenwa {

// A web view made by the host: `widget` is a QWidget (kept as QObject so services stay free of
// widget headers) that the caller embeds and owns.
struct WebViewHandle {
    int id = 0;
    QPointer<QObject> widget;
};

// The in-app web view (the "webview" channel).
class WebViewService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The runtime's version, or nullopt when the host has no web view runtime.
    virtual QFuture<std::optional<QString>> runtimeVersion() = 0;
    virtual QFuture<void> createEnvironment(const QString& userDataFolder) = 0;
    virtual QFuture<WebViewHandle> createView(const QUrl& url) = 0;

signals:
    void loadFinished(int id);
    void loadError(int id, const QString& description);
};

class ChannelWebViewService : public WebViewService {
    Q_OBJECT
public:
    explicit ChannelWebViewService(engine::MethodChannel* channel, QObject* parent = nullptr);
    QFuture<std::optional<QString>> runtimeVersion() override;
    QFuture<void> createEnvironment(const QString& userDataFolder) override;
    QFuture<WebViewHandle> createView(const QUrl& url) override;

private:
    engine::MethodChannel* channel_;
};

}  // namespace fenwa
