#include "engine/engine_view.h"

#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

namespace fenwa::engine {

EngineView::EngineView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void EngineView::setRootWidget(QWidget* root) {
    if (root_ == root) return;
    if (root_) {
        layout()->removeWidget(root_);
        root_->deleteLater();
    }
    root_ = root;
    if (root_) {
        layout()->addWidget(root_);
        root_->show();
    }
    layout()->activate();
    if (!firstFrameDone_ && !firstFramePending_) {
        firstFramePending_ = true;
        // A timer, not a queued call: it fires in the next turn of the event loop, after the timers
        // and input due now, where a queued call would run in the same pass as the work that
        // installed the root.
        auto* turn = new QTimer(this);
        turn->setSingleShot(true);
        connect(turn, &QTimer::timeout, this, [this, turn] {
            turn->deleteLater();
            firstFramePending_ = false;
            firstFrameDone_ = true;
            emit firstFrame();
        });
        turn->start(0);
    }
}

void EngineView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (painted_) return;
    if (QWindow* shown = window()->windowHandle()) shown->installEventFilter(this);
}

bool EngineView::eventFilter(QObject* watched, QEvent* event) {
    // The window paints as it handles its first expose, right after this filter.
    if (event->type() == QEvent::Expose && !painted_ && static_cast<QWindow*>(watched)->isExposed()) {
        painted_ = true;
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &EngineView::firstPainted);
    }
    return QWidget::eventFilter(watched, event);
}

void EngineView::forceRedraw() {
    update();
    if (root_) root_->update();
}

}  // namespace fenwa::engine
