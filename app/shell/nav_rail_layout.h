#pragma once

// The navigation rail of middle widths: the logo, the five sections, the update indicator, the
// theme button and the account button.

#include <QWidget>

#include <vector>

#include "core/providers.h"

namespace fenwa {

class StackedDestination;

class NavRailLayout : public QWidget {
public:
    explicit NavRailLayout(ProviderContainer& c);

private:
    std::vector<StackedDestination*> destinations_;
};

}  // namespace fenwa
