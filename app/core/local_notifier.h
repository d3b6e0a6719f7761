#pragma once

// State owned by a dialog or a page: the notifier contract (an immutable state published whole,
// one changed() per publication) without a container. The owner creates it, usually as its
// parent's child; collaborators come in through the constructor.
//
//   #define FENWA_PICKER_STATE_FIELDS(F, C, J, K) F(QStringList, files) F(bool, busy, false)
//   struct PickerState { FENWA_STATE_FIELDS(PickerState, FENWA_PICKER_STATE_FIELDS) };  // core/state_fields.h
//   class PickerSession : public LocalNotifier<PickerState> {
//   public:
//       explicit PickerSession(QObject* parent) : LocalNotifier({}, parent) {}
//       void add(const QString& f) { publish({.files = state().files + QStringList{f}}); }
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
