#pragma once

#include <QFuture>
#include <QObject>
#include <QUrl>

namespace fenwa::engine {
class MethodChannel;
}

namespace fenwa {

// Hands web pages, mail links and files to their default handler (the "url_launcher" channel).
class UrlLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // True when the platform took the URL; false when no handler opened it.
    virtual QFuture<bool> launchUrl(const QUrl& url) = 0;
    virtual QFuture<bool> canLaunchUrl(const QUrl& url) = 0;
};

class ChannelUrlLauncher : public UrlLauncher {
    Q_OBJECT
public:
    explicit ChannelUrlLauncher(engine::MethodChannel* channel, QObject* parent = nullptr)
        : UrlLauncher(parent), channel_(channel) {}
    QFuture<bool> launchUrl(const QUrl& url) override;
    QFuture<bool> canLaunchUrl(const QUrl& url) override;

private:
    engine::MethodChannel* channel_;
};

}  // namespace fenwa
