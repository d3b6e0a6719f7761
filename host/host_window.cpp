#include "host_window.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QTextStream>

#include "engine_view.h"

namespace fenwa::host {

HostWindow::HostWindow(engine::EngineProject project)
    : engine_(std::make_unique<engine::Engine>(std::move(project))) {
    setWindowTitle(QStringLiteral("fenwa"));
    setGeometry(10, 10, 1280, 720);
}

HostWindow::~HostWindow() = default;

bool HostWindow::create() {
    QString error;
    if (!engine_->load(&error)) {
        QTextStream(stderr) << error << Qt::endl;
        return false;
    }
    auto* view = engine_->createView(this, size());
    view->setGeometry(rect());
    connect(view, &engine::EngineView::firstFrame, this, [this] { show(); });
    connect(engine_.get(), &engine::Engine::applicationExited, qApp, [](int code) { QCoreApplication::exit(code); });
    engine_->run();
    return true;
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (auto* view = engine_->view()) view->setGeometry(rect());
}

}  // namespace fenwa::host
