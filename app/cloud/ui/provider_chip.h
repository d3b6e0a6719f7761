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
    QSize sizeHint() const override;

private:
    void paintChip(QPainter& p, const QRectF& r) const;
    CloudProviderType provider_;
};

}  // namespace fenwa
