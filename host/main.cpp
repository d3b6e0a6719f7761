// fenwa: creates the top-level window, starts the engine with the application from the "data"
// folder beside the executable, and runs the event loop until the window is destroyed.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "engine.h"
#include "engine_view.h"
#include "host_window.h"

int main(int argc, char** argv) {
    // Copied before QApplication strips its own options: the application gets them unchanged.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromUtf8(argv[i]));

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const QString executableDir = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    const QString ownDir = QCoreApplication::applicationDirPath();
    auto project = fenwa::engine::EngineProject::fromDataFolder(ownDir.isEmpty() ? executableDir : ownDir, arguments);

    fenwa::host::HostWindow window(project);
    if (!window.create()) return 1;
    return QApplication::exec();
}
