/*
 * Ties one top-level window to the engine. create loads the library, makes the view, registers the
 * plug-ins and queues the entry point; the first frame then shows the window. Each event passes
 * the plug-ins' hooks before the widget's own handling, and a close they leave alone ends the
 * event loop with code 0.
 */
#include "host_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QResizeEvent>

#include "engine/engine_view.h"
#include "platform_plugins.h"

namespace fenwa::host {

HostWindow::HostWindow(engine::EngineProject project)
    : engine_(std::make_unique<engine::Engine>(std::move(project))) {}

HostWindow::~HostWindow() = default;

bool HostWindow::create(const QString& title, QPoint origin, QSize size, QString* error) {
    setWindowTitle(title);
    setGeometry(QRect(origin, size));
    if (!engine_->load(error)) return false;
    auto* view = engine_->createView(this, size);
    if (view == nullptr) {
        if (error) *error = QStringLiteral("The engine view could not be created");
        return false;
    }
    view->setGeometry(rect());
    // Set before the plug-ins register, so window() and view() already answer while they do.
    engine_->registrar()->setWindow(this, view);
    registerPlatformPlugins(engine_->registrar());
    view->setFocus();
    // A show or hide by the application before its first frame wins over the automatic show.
    connect(view, &engine::EngineView::firstFrame, this, [this] {
        if (!testAttribute(Qt::WA_WState_ExplicitShowHide)) show();
    });
    connect(engine_.get(), &engine::Engine::applicationExited, qApp, [](int code) { QCoreApplication::exit(code); });
    // This only queues the entry point, so create returns before application code runs, with both
    // signals already connected.
    engine_->run();
    return true;
}

void HostWindow::setIconAfterFirstPaint(std::function<QIcon()> icon) {
    auto* view = engine_->view();
    // firstPainted is emitted only once, so after the first paint the icon is set directly instead
    // of waiting for it.
    if (view == nullptr || view->hasPainted()) {
        QApplication::setWindowIcon(icon());
        return;
    }
    connect(view, &engine::EngineView::firstPainted, this, [icon = std::move(icon)] { QApplication::setWindowIcon(icon()); },
            Qt::SingleShotConnection);
}

bool HostWindow::event(QEvent* event) {
    // A hook that takes a close event stops it here: closeEvent is not reached and the process
    // goes on.
    if (engine_->registrar()->handleTopLevelEvent(event)) return true;
    if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange)
        engine_->reloadSystemFonts();
    return QWidget::event(event);
}

// A close that no plug-in took ends the process, as destroying the window does.
void HostWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::exit(0);
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The view is not in a layout, so it is fitted by hand; it is null until create has made it.
    if (auto* view = engine_->view()) view->setGeometry(rect());
}

}  // namespace fenwa::host
