#pragma once

#include <QString>
#include <QStringList>

#include "engine/engine_export.h"

namespace fenwa::engine {

// Where the engine finds the application and its assets, and the arguments it passes on.
struct FENWA_ENGINE_EXPORT EngineProject {
    QString assetsPath;
    QString appLibraryPath;
    QStringList arguments;

    // The "data" folder beside the executable holds "app.so" and "assets".
    static EngineProject fromDataFolder(const QString& executableDir, const QStringList& arguments);
};

}  // namespace fenwa::engine
