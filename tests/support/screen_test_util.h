// Helpers of the offscreen screen tests.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "cloud/accounts/cloud_profile.h"

namespace fenwa::test {

// The widgets of type W under root that would show with it. dynamic_cast, since some widgets
// have no meta-object of their own.
template <class W>
QList<W*> shownOf(QWidget* root) {
    QList<W*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (auto* x = dynamic_cast<W*>(w); x && w->isVisibleTo(root)) out << x;
    return out;
}

// A stored profile named "Profile <id>", verified at a fixed time when asked.
inline CloudProfile cloudProfile(const QString& id, bool verified, bool isDefault = false) {
    CloudProfile p;
    p.id = id;
    p.name = "Profile " + id;
    p.isDefault = isDefault;
    if (verified) p.verifiedAt = 1'700'000'000'000'000;
    return p;
}

}  // namespace fenwa::test
