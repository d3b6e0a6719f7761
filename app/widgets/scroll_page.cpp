/*
 * Lets Home and End scroll an area vertically from the widgets inside it, and builds a page of one
 * centred column with that behaviour. One object walks the widget tree and puts the key filter on
 * each widget it finds, then on those added later; the key filter moves the area's vertical scroll
 * bar. Both objects are children of the area, so they go when it goes.
 */
#include "widgets/scroll_page.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace fenwa {

namespace {

class HomeEndFilter : public QObject {
public:
    explicit HomeEndFilter(QAbstractScrollArea* area) : QObject(area), area_(area) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl and the keypad flag are let through to the scrolling; with Shift, Alt or Meta held
        // the key goes on to the widget.
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier)) return false;
        if (key->key() != Qt::Key_Home && key->key() != Qt::Key_End) return false;
        // A text field keeps Home and End for its cursor.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != area_ && w->inherits("QLineEdit")) return false;
        if (w && w->inherits("QTextEdit") && !w->property("readOnly").toBool()) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // firing a shortcut bound to it; that press then does the scrolling.
            event->accept();
            return true;
        }
        QScrollBar* bar = area_->verticalScrollBar();
        bar->setValue(key->key() == Qt::Key_Home ? bar->minimum() : bar->maximum());
        return true;
    }

private:
    QAbstractScrollArea* area_;
};

// Installs the filter on the area and on every widget inside it, now and as they are added.
class HomeEndInstaller : public QObject {
public:
    HomeEndInstaller(QAbstractScrollArea* area, HomeEndFilter* filter) : QObject(area), filter_(filter) {
        installOn(area);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) installOn(w);
        }
        return false;
    }

private:
    void installOn(QWidget* w) {
        w->installEventFilter(filter_);
        // Installing the same filter again only moves it to the front, so a widget removed and
        // added back does not get it twice.
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) installOn(child);
    }
    HomeEndFilter* filter_;
};

}  // namespace

void scrollWithHomeEnd(QAbstractScrollArea* area) { new HomeEndInstaller(area, new HomeEndFilter(area)); }

ScrollPage::ScrollPage(int maxWidth, QMargins padding, QWidget* parent)
    : QScrollArea(parent), content_(new QWidget), column_(new QVBoxLayout) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QHBoxLayout(content_);
    outer->setContentsMargins(padding);
    auto* inner = new QWidget;
    inner->setMaximumWidth(maxWidth);
    inner->setLayout(column_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The column takes the width up to its maximum; the stretches beside it share the rest.
    outer->addStretch(1);
    // With a maximum of 800 and 1000 px inside the padding, about 100 px is left on each side.
    outer->addWidget(inner, 10000);
    outer->addStretch(1);
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setWidget(content_);
    scrollWithHomeEnd(this);
}

}  // namespace fenwa
