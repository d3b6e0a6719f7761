#pragma once

// A verified provider to pick: its mark, its name in bold and a check, tinted with its accent.

#include <functional>

#include "model/enums.h"
#include "widgets/tap_control.h"

namespace fenwa {

class ProviderChip : public TapControl {
public:
    ProviderChip(CloudProviderType provider, std::function<void()> onTap, QWidget* parent = nullptr);
    CloudProviderType provider() const { return provider_; }
    // As wide as its name needs whole.
    QSize sizeHint() const override;
    // Where the name is drawn in a chip of its size.
    QRectF labelRect() const { return labelRect(QRectF(rect())); }

private:
    static QRectF labelRect(const QRectF& r);
    void paintChip(QPainter& p, const QRectF& r) const;
    CloudProviderType provider_;
};

}  // namespace fenwa
