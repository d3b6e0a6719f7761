/*
 * Formats numbers independently of the locale: fixed(1234.5, 1) gives "1234.5".
 */
#include "core/format.h"

namespace fenwa {

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

}  // namespace fenwa
