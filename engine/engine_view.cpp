#include "engine/engine_view.h"

#include <QTimer>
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
        QTimer::singleShot(0, this, [this] {
            firstFramePending_ = false;
            firstFrameDone_ = true;
            emit firstFrame();
        });
    }
}

void EngineView::forceRedraw() {
    update();
    if (root_) root_->update();
}

}  // namespace fenwa::engine
