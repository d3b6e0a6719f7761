/*
 * A message is a child widget of the context's top-level window, found again by its object name,
 * so no pointer to it is kept anywhere. Showing one first retires those already there; the new one
 * then deletes itself when its timer runs out. `sayWhenFailed` sits on top: it awaits a task and
 * turns an exception into a log entry and a message.
 */
#include "widgets/floating_message.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/app_log.h"
#include "core/errors.h"
#include "theme/app_theme.h"

namespace fenwa {
namespace {

// Style selector and lookup key at once. `currentFloatingMessage` casts whatever child it finds
// under this name to FloatingMessage, so no other widget may carry it.
constexpr const char* kName = "fenwaFloatingMessage";

class FloatingMessage : public QWidget {
public:
    FloatingMessage(QWidget* window, const QString& text, int durationMs) : QWidget(window), label_(new QLabel(text)) {
        setObjectName(QLatin1String(kName));
        setAttribute(Qt::WA_StyledBackground);
        const ColorScheme& s = currentTheme().scheme;
        setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; border-radius: 8px; }"
                                     " QLabel { color: %3; font-size: 13px; }")
                          .arg(QLatin1String(kName), cssColor(s.inverseSurface), cssColor(s.onInverseSurface)));
        label_->setWordWrap(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->addWidget(label_);
        window->installEventFilter(this);
        place();
        show();
        raise();
        // With `this` as its context, the timer is dropped if the message is deleted earlier, by a
        // replacement or with its window.
        QTimer::singleShot(durationMs, this, &QObject::deleteLater);
    }
    QString text() const { return label_->text(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) place();
        // False lets the window handle its own events as usual.
        return false;
    }

private:
    void place() {
        QWidget* window = parentWidget();
        // The first 32 is a 16 px gap on each side of the message, the next the row's left and
        // right margins. A window 800 wide gives width 560, label 528 and x 120; one 400 wide
        // gives 368, 336 and x 16.
        const int width = std::min(560, window->width() - 32);
        // The label's width must be fixed before adjustSize(), since the wrapped text's height
        // depends on it.
        label_->setFixedWidth(width - 32);
        adjustSize();
        const int w = std::max(width, 120);
        setGeometry((window->width() - w) / 2, window->height() - height() - 16, w, height());
    }
    QLabel* label_;
};

QWidget* hostOf(QWidget* context) { return context ? context->window() : nullptr; }

}  // namespace

void showFloatingMessage(QWidget* context, const QString& text, int durationMs) {
    QWidget* window = hostOf(context);
    if (!window) return;
    for (auto* old : window->findChildren<QWidget*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) {
        // Hidden at once because deleteLater() acts only when the event loop runs; until then the
        // old message would still be seen beside the new one.
        old->hide();
        old->deleteLater();
    }
    new FloatingMessage(window, text, durationMs);
}

QString currentFloatingMessage(QWidget* context) {
    QWidget* window = hostOf(context);
    if (!window) return {};
    for (auto* w : window->findChildren<QWidget*>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
        if (w->isVisible()) return static_cast<FloatingMessage*>(w)->text();
    return {};
}

QCoro::Task<bool> sayWhenFailed(QPointer<QWidget> context, QString prefix, QCoro::Task<void> change, int durationMs) {
    try {
        co_await change;
        co_return true;
    } catch (...) {
        const QString text = prefix + stripExceptionPrefix(errorText(std::current_exception()));
        appLog(QStringLiteral("Screen"), text);
        // The pointer is null if the widget was destroyed during the wait; the failure is then
        // only logged.
        if (context) showFloatingMessage(context, text, durationMs);
    }
    co_return false;
}

}  // namespace fenwa
