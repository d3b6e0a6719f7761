#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace fenwa {

// Shows the text as a floating message at the bottom of the context's window for the given time.
// A newer message replaces the one on screen.
void showFloatingMessage(QWidget* context, const QString& text, int durationMs = 4000);
// The message on screen in the context's window, or an empty text.
QString currentFloatingMessage(QWidget* context);

// Awaits a change the user asked for; when it fails, logs it and shows `prefix` and its sentence
// (without "Exception: ") for `durationMs` over the context's window while that is there. True
// when the change succeeded.
QCoro::Task<bool> sayWhenFailed(QPointer<QWidget> context, QString prefix, QCoro::Task<void> change,
                                int durationMs = 5000);

}  // namespace fenwa
