#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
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
    std::pair<int, int> again() const {
        int more = 0;
        for (int n : counts_) more += n > 1;
        return {more, int(counts_.size())};
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::StyleChange) ++counts_[o];
        return false;
    }

private:
    QHash<QObject*, int> counts_;
};

}  // namespace fenwa::test
