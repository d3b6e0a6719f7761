#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QObject>

#include <utility>

namespace fenwa::test {

// Counts the style changes of every object while it lives. A style sheet set on a page that
// already has its widgets polishes every one of them again, in one turn.
class StyleChanges : public QObject {
public:
    StyleChanges() { qApp->installEventFilter(this); }
    ~StyleChanges() override { qApp->removeEventFilter(this); }
    // How many objects were styled more than once, and how many at all.
    // The widgets styled more than once that carry no sheet of their own: a sheet on one of
    // their parents polished them again.
    QList<QWidget*> againWithoutOwnSheet() const {
        QList<QWidget*> out;
        for (auto it = counts_.begin(); it != counts_.end(); ++it) {
            auto* w = qobject_cast<QWidget*>(alive_.value(it.key()).data());  // null once destroyed
            if (it.value() > 1 && w && w->styleSheet().isEmpty()) out << w;
        }
        return out;
    }
    std::pair<int, int> again() const {
        int more = 0;
        for (int n : counts_) more += n > 1;
        return {more, int(counts_.size())};
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::StyleChange && ++counts_[o] == 1) alive_.insert(o, o);
        return false;
    }

private:
    QHash<QObject*, int> counts_;
    QHash<QObject*, QPointer<QObject>> alive_;
};

}  // namespace fenwa::test
