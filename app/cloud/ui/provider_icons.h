#pragma once

// Each provider's accent colour and mark (assets/icons/providers/<storage key>.svg).

#include <QColor>
#include <QPixmap>

#include "model/enums.h"

namespace fenwa {

QColor providerAccentColor(CloudProviderType provider);
// The provider's mark drawn in `color` in a size x size square.
QPixmap providerBrandIcon(CloudProviderType provider, int size, const QColor& color, qreal devicePixelRatio = 1.0);

}  // namespace fenwa
