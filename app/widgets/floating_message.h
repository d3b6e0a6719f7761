#pragma once

#include <QString>

class QWidget;

namespace fenwa {

// Shows the text as a floating message at the bottom of the context's window for the given time.
// A newer message replaces the one on screen.
void showFloatingMessage(QWidget* context, const QString& text, int durationMs = 4000);
// The message on screen in the context's window, or an empty text.
QString currentFloatingMessage(QWidget* context);

}  // namespace fenwa
