/*
 * Derives the paths from the executable's folder: /opt/app gives /opt/app/data/assets and
 * /opt/app/data/app.so, without checking that either exists.
 */
#include "engine/engine_project.h"

#include <QDir>

namespace fenwa::engine {

EngineProject EngineProject::fromDataFolder(const QString& executableDir, const QStringList& arguments) {
    const QDir data(QDir(executableDir).filePath(QStringLiteral("data")));
    EngineProject project;
    project.assetsPath = data.filePath(QStringLiteral("assets"));
    project.appLibraryPath = data.filePath(QStringLiteral("app.so"));
    project.arguments = arguments;
    return project;
}

}  // namespace fenwa::engine
