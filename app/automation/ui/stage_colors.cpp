/*
 * Looks up the three stage colours through appColors() on each call, caching none here.
 */
#include "automation/ui/stage_colors.h"

#include "theme/app_theme.h"

namespace fenwa {

QColor convertStageColor() { return appColors().convert; }
QColor compressStageColor() { return appColors().accent; }
QColor cloudStageColor() { return appColors().info; }

}  // namespace fenwa
