/*
 * Drives the host window from channel calls and sends the window's own changes back as events.
 * Three inputs meet in one object: the calls, the window's events from the top-level hook, and the
 * view's first-frame signal. Show and focus requests that come before the first frame are held in
 * flags and carried out when it arrives. The prevent-close flag is set by a call and read when a
 * close event comes in.
 */
#include "window_manager_plugin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "engine/engine_view.h"
#include "engine/plugin_registrar.h"
#include "plugin_support.h"

namespace fenwa::host {

namespace wm = protocol::window_manager;

namespace {

class WindowManagerPlugin : public ChannelPlugin {
public:
    WindowManagerPlugin(engine::MethodChannel* channel, QWidget* window, engine::EngineView* view)
        : ChannelPlugin(channel), window_(window), view_(view) {
        // Without a view there is no frame to wait for, and firstFrameDone reports true from the
        // start.
        if (view_) connect(view_, &engine::EngineView::firstFrame, this, &WindowManagerPlugin::onFirstFrame);
    }

    // Only a held-back close returns true; state, focus and visibility changes are reported and
    // still return false.
    bool onTopLevelEvent(QEvent* event) {
        switch (event->type()) {
        case QEvent::Close:
            // With the flag off the close is not reported at all and takes its normal course.
            if (!preventClose_) return false;
            // Ignoring the event keeps the window open. The application learns of the attempt from
            // the channel event and can end the program with the destroy call.
            event->ignore();
            channel_->sendEvent(QString(wm::kEventClose));
            return true;
        case QEvent::WindowStateChange: {
            // The event carries only the old state, so each change is found by comparing it with
            // the current one. Minimizing a maximized window leaves the maximized bit set in both
            // and sends just the minimize event.
            const auto previous = static_cast<QWindowStateChangeEvent*>(event)->oldState();
            const auto now = window_->windowState();
            if ((now & Qt::WindowMinimized) && !(previous & Qt::WindowMinimized))
                channel_->sendEvent(QString(wm::kEventMinimize));
            else if (!(now & Qt::WindowMinimized) && (previous & Qt::WindowMinimized))
                channel_->sendEvent(QString(wm::kEventRestore));
            // A separate test, not an else, because one change can touch both bits: going from
            // minimized to maximized sends restore and then maximize.
            if ((now & Qt::WindowMaximized) && !(previous & Qt::WindowMaximized))
                channel_->sendEvent(QString(wm::kEventMaximize));
            else if (!(now & Qt::WindowMaximized) && (previous & Qt::WindowMaximized))
                channel_->sendEvent(QString(wm::kEventUnmaximize));
            return false;
        }
        case QEvent::WindowActivate:
            channel_->sendEvent(QString(wm::kEventFocus));
            return false;
        case QEvent::WindowDeactivate:
            channel_->sendEvent(QString(wm::kEventBlur));
            return false;
        case QEvent::Show:
            channel_->sendEvent(QString(wm::kEventShow));
            return false;
        case QEvent::Hide:
            channel_->sendEvent(QString(wm::kEventHide));
            return false;
        default:
            return false;
        }
    }

private:
    bool firstFrameDone() const { return view_ == nullptr || view_->hasRenderedFirstFrame(); }

    // Before the first frame the window stays unmapped: a show is remembered and done at the
    // frame, a hide cancels both it and the host's own show at the frame.
    void onFirstFrame() {
        // The show comes before the focus because a hidden window cannot be activated. Both flags
        // are cleared, so a repeated signal would do nothing.
        if (showAtFirstFrame_) showNow();
        showAtFirstFrame_ = false;
        if (focusAtFirstFrame_) focusNow();
        focusAtFirstFrame_ = false;
    }

    void showNow() {
        // show() alone would keep the minimized state.
        if (window_->isMinimized()) window_->showNormal();
        else window_->show();
    }

    void focusNow() {
        // raise() changes the stacking order and activateWindow() asks for keyboard focus; neither
        // does the work of the other.
        window_->raise();
        window_->activateWindow();
    }

    void handle(const QString& method, const QVariantMap& args, const engine::MethodReply& reply) override {
        if (!window_) {
            reply.error(QString(protocol::kErrorUnavailable), QStringLiteral("The window is gone"));
            return;
        }
        // Answers at once; the waiting is done by the show call, which holds itself back until the
        // first frame.
        if (method == wm::kWaitUntilReadyToShow) return reply.success();
        if (method == wm::kIsVisible) return reply.success(window_->isVisible());
        if (method == wm::kIsFocused) return reply.success(window_->isActiveWindow());
        if (method == wm::kIsMinimized) return reply.success(window_->isMinimized());
        if (method == wm::kIsMaximized) return reply.success(window_->isMaximized());
        if (method == wm::kIsFullScreen) return reply.success(window_->isFullScreen());
        if (method == wm::kIsPreventClose) return reply.success(preventClose_);
        if (method == wm::kShow) {
            if (firstFrameDone()) showNow();
            else showAtFirstFrame_ = true;
            return reply.success();
        }
        if (method == wm::kHide) {
            showAtFirstFrame_ = false;
            focusAtFirstFrame_ = false;
            window_->hide();
            return reply.success();
        }
        if (method == wm::kFocus) {
            if (firstFrameDone()) focusNow();
            else focusAtFirstFrame_ = true;
            return reply.success();
        }
        if (method == wm::kMinimize) {
            window_->showMinimized();
            return reply.success();
        }
        if (method == wm::kRestore) {
            // Acts on a minimized window only; a maximized one is left alone and has its own call
            // below.
            if (window_->isMinimized()) window_->showNormal();
            return reply.success();
        }
        if (method == wm::kMaximize) {
            // Adding the bit keeps the other states and does not show a hidden window, which
            // showMaximized() would do.
            window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
            return reply.success();
        }
        if (method == wm::kUnmaximize) {
            window_->setWindowState(window_->windowState() & ~Qt::WindowMaximized);
            return reply.success();
        }
        if (method == wm::kSetFullScreen) {
            // A missing value converts to false and leaves full screen.
            const bool on = args.value(QString(protocol::kValue)).toBool();
            window_->setWindowState(on ? (window_->windowState() | Qt::WindowFullScreen)
                                       : (window_->windowState() & ~Qt::WindowFullScreen));
            return reply.success();
        }
        if (method == wm::kSetSize || method == wm::kSetMinimumSize) {
            bool okW = false, okH = false;
            const int w = args.value(QString(protocol::kWidth)).toInt(&okW);
            const int h = args.value(QString(protocol::kHeight)).toInt(&okH);
            // A missing or non-numeric entry fails the conversion. Zero passes, -1 does not.
            if (!okW || !okH || w < 0 || h < 0) return replyBadArguments(reply, QStringLiteral("width and height are required"));
            if (method == wm::kSetSize) window_->resize(w, h);
            else window_->setMinimumSize(w, h);
            return reply.success();
        }
        if (method == wm::kCenter) {
            center();
            return reply.success();
        }
        if (method == wm::kSetTitle) {
            window_->setWindowTitle(args.value(QString(wm::kTitle)).toString());
            return reply.success();
        }
        if (method == wm::kSetPreventClose) {
            // A missing value converts to false and lets the window close again.
            preventClose_ = args.value(QString(protocol::kValue)).toBool();
            return reply.success();
        }
        if (method == wm::kGetBounds) {
            // This is the area inside the frame, so width and height match what the set-size call
            // takes, while x and y are not the frame's corner.
            const QRect g = window_->geometry();
            return reply.success(QVariantMap{{QString(protocol::kX), g.x()},
                                             {QString(protocol::kY), g.y()},
                                             {QString(protocol::kWidth), g.width()},
                                             {QString(protocol::kHeight), g.height()}});
        }
        if (method == wm::kDestroy) {
            reply.success();
            // Never inside the call: the reply goes out first, then the window goes and the loop ends.
            QPointer<QWidget> window(window_);
            // The weak pointer covers a window that is deleted before the timer fires; the exit
            // happens either way.
            QTimer::singleShot(0, qApp, [window] {
                // Hiding sends no close event, so the prevent-close flag cannot stop the shutdown.
                if (window) window->hide();
                // Needed because main turns off quitting on the last closed window; the 0 becomes
                // the return value of exec().
                QCoreApplication::exit(0);
            });
            return;
        }
        reply.notImplemented();
    }

    // Centres the window's frame in the available area of the screen it is on (or the primary).
    void center() {
        QScreen* screen = window_->screen();
        if (screen == nullptr) screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) return;
        const QRect area = screen->availableGeometry();
        const QRect frame = window_->frameGeometry();
        // What the title bar and borders add: a 1296x759 frame around a 1280x720 window gives
        // 16x39.
        const QSize margins = frame.size() - window_->geometry().size();
        const QSize outer = window_->size() + margins;
        // For that window in an available area of 1920x1040 at the origin, x is (1920 - 1296) / 2
        // = 312 and y is (1040 - 759) / 2 = 140. A window larger than the area gets a negative
        // offset and overhangs on both sides.
        const QPoint topLeft(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
        // move() places the frame's corner, not the inner area's, which is why the outer size is
        // used above.
        window_->move(topLeft);
    }

    // Turns null when the window is destroyed first, which handle() tests before each call.
    QPointer<QWidget> window_;
    QPointer<engine::EngineView> view_;
    bool preventClose_ = false;
    bool showAtFirstFrame_ = false;
    bool focusAtFirstFrame_ = false;
};

}  // namespace

void registerWindowManagerPlugin(engine::PluginRegistrar* registrar) {
    auto* channel = registrar->registerPlugin(QString(protocol::kWindowManagerChannel));
    auto* plugin = new WindowManagerPlugin(channel, registrar->window(), registrar->view());
    // The hook holds a plain pointer to an object the channel owns, so it must not be called after
    // the channel is deleted.
    registrar->addTopLevelEventHook([plugin](QEvent* event) { return plugin->onTopLevelEvent(event); });
}

}  // namespace fenwa::host
