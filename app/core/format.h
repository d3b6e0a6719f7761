#pragma once

#include <QString>

namespace fenwa {

// Locale-free fixed-point text with the given number of decimals ("-" sign, no separators).
QString fixed(double value, int decimals);

}  // namespace fenwa
