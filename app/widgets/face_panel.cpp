/*
 * Swaps the panel's single body widget for a newly built one, inside an outer layout that stays.
 */
#include "widgets/face_panel.h"

#include <QApplication>

namespace fenwa {

FacePanel::FacePanel(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
}

void FacePanel::rebuildBody(const std::function<void(QVBoxLayout*)>& fill) {
    // Asked before the old body is hidden, as hiding takes the focus away.
    const bool hadFocus = body_ && body_->isAncestorOf(QApplication::focusWidget());
    if (body_) {
        body_->hide();
        body_->setParent(nullptr);
        // Deleted later, because the rebuild may have been started by a signal from a widget in
        // this body.
        body_->deleteLater();
    }
    // Built inside this panel, hidden until filled: its widgets are styled where they stay.
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    fill(column);
    column_->addWidget(body_);
    body_->show();
    if (hadFocus) {
        for (QWidget* w : body_->findChildren<QWidget*>()) {
            if (w->focusPolicy() & Qt::TabFocus) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
}

}  // namespace fenwa
