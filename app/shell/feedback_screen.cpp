/*
 * Shows one web page below a title bar with a close button. The constructor lays out the bar and a
 * stretch as placeholder, listens to the web view service and then starts createView(), a
 * coroutine that puts the service's widget in the placeholder's place once it arrives. The id kept
 * in viewId_ picks this screen's view out of the service's signals. The close button and Escape
 * both delete the screen through the event loop.
 */
#include "shell/feedback_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/platform/web_view_service.h"
#include "theme/app_fonts.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "widgets/status_ring.h"

namespace fenwa {

FeedbackScreen::FeedbackScreen(WebViewService& web, QString url, QWidget* parent)
    : QWidget(parent), web_(web), url_(std::move(url)), bar_(new QWidget), close_(new QPushButton), title_(new QLabel(QStringLiteral("Report"))),
      ring_(new StatusRing(16, 2)), column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("feedbackScreen"));
    setAttribute(Qt::WA_StyledBackground);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    bar_->setProperty("topBar", true);
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(8, 0, 12, 0);
    row->setSpacing(8);
    close_->setProperty("kind", QStringLiteral("icon"));
    close_->setAccessibleName(QStringLiteral("Close"));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setCursor(Qt::PointingHandCursor);
    row->addWidget(close_);
    row->addWidget(title_, 1);
    row->addWidget(ring_);
    column_->addWidget(bar_);
    column_->addStretch(1);
    connect(close_, &QPushButton::clicked, this, &QObject::deleteLater);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, [this] { deleteLater(); });
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(&web, &WebViewService::loadFinished, this, [this](int id) {
        // Signals of other views are skipped, and so are later loads in this view: the ring
        // belongs to the first one.
        if (id != viewId_ || !loading_) return;
        loading_ = false;
        ring_->hide();
    });
    connect(&web, &WebViewService::loadError, this, [this](int id, const QString& description) {
        if (id == viewId_) appLog(QStringLiteral("FeedbackScreen"), QStringLiteral("WebView error: ") + description);
    });
    connect(&ThemeHub::instance(), &ThemeHub::changed, this, &FeedbackScreen::restyle);
    restyle();
    createView();
}

QCoro::Task<void> FeedbackScreen::createView() {
    // The screen can be deleted while the coroutine waits, so members may be touched after the
    // await only if this pointer is still set.
    QPointer<FeedbackScreen> self(this);
    try {
        auto creating = web_.createView(QUrl(url_));
        const WebViewHandle handle = co_await creating;
        if (!self) {
            // No screen is left to adopt the new widget, so it is deleted here.
            if (auto* w = qobject_cast<QWidget*>(handle.widget.data())) w->deleteLater();
            co_return;
        }
        viewId_ = handle.id;
        if (auto* w = qobject_cast<QWidget*>(handle.widget.data())) {
            view_ = w;
            // Item 0 is the bar and item 1 the constructor's stretch; takeAt() hands over the
            // item, which must then be deleted by hand.
            delete column_->takeAt(1);
            column_->addWidget(w, 1);
        }
    } catch (const std::exception& e) {
        if (self) appLog(QStringLiteral("FeedbackScreen"), QStringLiteral("WebView error: ") + errorText(e));
    }
}

void FeedbackScreen::restyle() {
    const AppTheme& t = currentTheme();
    setStyleSheet(QStringLiteral("QWidget#feedbackScreen { background: %1; }").arg(cssColor(t.scheme.surface)));
    close_->setIcon(makeIcon(icons::solid(0xF00D), 18, t.scheme.onSurface));
    styleText(title_, textFontFamily(), 16, 700, t.scheme.onSurface);
}

}  // namespace fenwa
