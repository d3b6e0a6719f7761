#pragma once

// State owned by a dialog or a page: the notifier contract (an immutable state published whole,
// one changed() per publication) without a container. The owner creates it, usually as its
// parent's child; collaborators come in through the constructor.
//
//   struct PickerState { QStringList files; bool busy = false; };
//   class PickerSession : public LocalNotifier<PickerState> {
//   public:
//       explicit PickerSession(QObject* parent) : LocalNotifier({}, parent) {}
//       void add(const QString& f) { auto s = state(); s.files << f; setState(std::move(s)); }
//   };
//   watch(dialog, session, [dialog](const PickerState& s) { ... });   // ends with the dialog

#include <QObject>

#include <utility>

#include "core/providers.h"

namespace fenwa {

template <class S>
class LocalNotifier : public Notifier<S> {
public:
    explicit LocalNotifier(S first = S{}, QObject* parent = nullptr) {
        this->setParent(parent);
        this->startWith(std::move(first));
    }

protected:
    S build() final { return this->state(); }  // not in a container: the first state is given
};

}  // namespace fenwa
