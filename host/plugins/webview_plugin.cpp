/*
 * Creates web views on request when built with FENWA_WITH_WEBENGINE; otherwise it reports a null
 * version and refuses the rest. The calls have an order: the environment call stores the user-data
 * folder, and only then can a view be made. The first view also creates the profile that later
 * views share. Each view gets a number that tags its load events, and the reply hands over the
 * view object itself.
 */
#include "webview_plugin.h"

#include <QDir>
#include <QPointer>

#include "engine/plugin_registrar.h"
#include "plugin_support.h"

#ifdef FENWA_WITH_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <qtwebenginecoreversion.h>
#endif

namespace fenwa::host {

namespace wv = protocol::webview;

namespace {

class WebViewPlugin : public ChannelPlugin {
public:
    using ChannelPlugin::ChannelPlugin;

private:
    void handle(const QString& method, const QVariantMap& args, const engine::MethodReply& reply) override {
#ifdef FENWA_WITH_WEBENGINE
        if (method == wv::kGetRuntimeVersion) return reply.success(QStringLiteral(QTWEBENGINECORE_VERSION_STR));
        if (method == wv::kCreateEnvironment) {
            const QString folder = args.value(QString(wv::kUserDataFolder)).toString();
            if (folder.isEmpty()) return replyBadArguments(reply, QStringLiteral("A user-data folder is required"));
            // A later call with another folder succeeds without effect, because the shared profile
            // is set up from this value only once.
            if (userDataFolder_.isEmpty()) userDataFolder_ = folder;  // once per process
            return reply.success();
        }
        if (method == wv::kCreateView) {
            if (userDataFolder_.isEmpty())
                return reply.error(QString(protocol::kErrorUnavailable), QStringLiteral("No web view environment"));
            auto* view = new QWebEngineView();
            // The page ties the view to the shared profile instead of the default one; as the
            // view's child it is deleted with it.
            view->setPage(new QWebEnginePage(profile(), view));
            // Numbers start at 1 and are not reused, so an event cannot be mistaken for one from
            // an earlier view.
            const int id = ++lastId_;
            QPointer<QWebEngineView> guard(view);
            // Connected before load() so that no result is missed.
            connect(view, &QWebEngineView::loadFinished, this, [this, id](bool ok) {
                if (ok) channel_->sendEvent(QString(wv::kEventLoadFinished), QVariantMap{{QString(wv::kId), id}});
                else
                    channel_->sendEvent(QString(wv::kEventLoadError),
                                        QVariantMap{{QString(wv::kId), id}, {QString(wv::kDescription), QStringLiteral("The page could not be loaded")}});
            });
            view->load(QUrl(args.value(QString(wv::kUrl)).toString()));
            // The view has no parent and no member keeps it, so its lifetime is up to the receiver
            // of this pointer.
            return reply.success(QVariantMap{{QString(wv::kId), id}, {QString(wv::kWidget), QVariant::fromValue<QObject*>(view)}});
        }
#else
        Q_UNUSED(args);
        // A success with null, so asking for the version is no error in such a build.
        if (method == wv::kGetRuntimeVersion) return reply.success(QVariant());
        if (method == wv::kCreateEnvironment || method == wv::kCreateView)
            return reply.error(QString(protocol::kErrorUnavailable), QStringLiteral("This build has no web view runtime"));
#endif
        reply.notImplemented();
    }

#ifdef FENWA_WITH_WEBENGINE
    // Made at the first view, never at start-up.
    QWebEngineProfile* profile() {
        if (profile_ == nullptr) {
            QDir().mkpath(userDataFolder_);
            // A profile with a name stores its data on disk; one without would keep it in memory.
            // For the folder /u/web the cache goes to /u/web/cache.
            profile_ = new QWebEngineProfile(QStringLiteral("fenwa"));  // lives to the end of the process
            profile_->setPersistentStoragePath(userDataFolder_);
            profile_->setCachePath(QDir(userDataFolder_).filePath(QStringLiteral("cache")));
        }
        return profile_;
    }
    QWebEngineProfile* profile_ = nullptr;
    // Empty until the environment call; view creation tests this.
    QString userDataFolder_;
    int lastId_ = 0;
#endif
};

}  // namespace

void registerWebviewPlugin(engine::PluginRegistrar* registrar) {
    new WebViewPlugin(registrar->registerPlugin(QString(protocol::kWebViewChannel)));
}

}  // namespace fenwa::host
