#pragma once

// The built-in starting points of training. They hold no compressor and never compress directly.

#include <QString>
#include <QStringList>

#include <vector>

#include "model/enums.h"

namespace fenwa {

struct BuiltInProfilePreset {
    QString id;
    QString title;
    QString description;
    QStringList formats;  // display labels, not format codes
    ProfileType type = ProfileType::generic;
    QString expectedRatio;
    char32_t icon = 0;
    bool iconSolid = true;
    quint32 color = 0;  // ARGB
};

const std::vector<BuiltInProfilePreset>& builtInProfilePresets();

}  // namespace fenwa
