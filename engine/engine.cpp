/*
 * Opens the application's shared library, finds its entry point and calls it from the event loop
 * with a context of arguments, assets path, view and channels. The order is load, createView, run,
 * because run copies the view pointer as it stands and a view made later would not reach the
 * context.
 */
#include "engine/engine.h"

#include <QFileInfo>
#include <QTimer>

#include <dlfcn.h>

#include "engine/engine_view.h"

namespace fenwa::engine {

Engine::Engine(EngineProject project, QObject* parent)
    : QObject(parent), project_(std::move(project)), hub_(new ChannelHub(this)), registrar_(hub_) {}

Engine::~Engine() = default;

bool Engine::load(QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!QFileInfo(project_.appLibraryPath).isFile())
        return fail(QStringLiteral("Application library not found: ") + project_.appLibraryPath);
    // RTLD_NOW makes an unresolved symbol fail here, with dlerror's reason, instead of at some
    // later call.
    void* handle = dlopen(QFile::encodeName(project_.appLibraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(QStringLiteral("Cannot load application library: ") + QString::fromLocal8Bit(dlerror()));
    void* symbol = dlsym(handle, FENWA_APP_MAIN_SYMBOL);
    if (symbol == nullptr) {
        dlclose(handle);
        return fail(QStringLiteral("Application library has no entry point " FENWA_APP_MAIN_SYMBOL));
    }
    entry_ = reinterpret_cast<FenwaAppMain>(symbol);
    return true;
}

EngineView* Engine::createView(QWidget* parent, QSize size) {
    // Later calls return the first view and ignore their parent and size.
    if (view_ == nullptr) {
        view_ = new EngineView(parent);
        view_->resize(size);
    }
    return view_;
}

void Engine::run() {
    context_.arguments = project_.arguments;
    context_.assetsPath = project_.assetsPath;
    context_.view = view_;
    context_.channels = hub_;
    QTimer::singleShot(0, this, [this] {
        // Without a loaded entry point the code is 1, so applicationExited(1) is emitted; a return
        // of 0 emits nothing.
        const int code = entry_ ? entry_(&context_) : 1;
        if (code != 0) emit applicationExited(code);
    });
}

void Engine::reloadSystemFonts() {
    if (view_) view_->forceRedraw();
}

}  // namespace fenwa::engine
