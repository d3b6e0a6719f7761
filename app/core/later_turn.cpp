/*
 * Defers a function through a one-shot timer owned by the context, whose destruction cancels the
 * call.
 */
#include "core/later_turn.h"

#include <QTimer>

namespace fenwa {

void inLaterTurn(QObject* context, std::function<void()> f) {
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, f = std::move(f)] {
        // Comes before f(), which may destroy the context and this timer with it.
        timer->deleteLater();
        f();
    });
    timer->start(0);
}

}  // namespace fenwa
