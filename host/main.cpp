// fenwa: creates the top-level window, starts the engine with the application from the "data"
// folder beside the executable, and runs the event loop until the window is destroyed.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStringList>
#include <QTextStream>

#include "engine/engine.h"
#include "host_window.h"
#include "platform.h"

int main(int argc, char** argv) {
    fenwa::platform::prepareProcess();

    // Copied before QApplication strips its own options: the application gets them unchanged.
    QStringList arguments;
    for (const std::string& argument : fenwa::platform::commandLineArgumentsUtf8(argc, argv))
        arguments.append(QString::fromStdString(argument));

    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    // "data" lies beside the executable, whatever the working directory.
    auto project = fenwa::engine::EngineProject::fromDataFolder(QCoreApplication::applicationDirPath(), arguments);

    int code = 1;
    {
        fenwa::host::HostWindow window(project);
        QString error;
        if (window.create(QStringLiteral("fenwa"), QPoint(10, 10), QSize(1280, 720), &error)) {
            // The window's own icon (the title bar, the task switcher), in the sizes of assets/icons/linux.
            window.setIconAfterFirstPaint([assets = project.assetsPath] {
                QIcon icon;
                for (int size : {16, 24, 32, 48, 64, 128, 256})
                    icon.addFile(QDir(assets).filePath(QStringLiteral("icons/linux/icon_%1.png").arg(size)), QSize(size, size));
                return icon;
            });
            code = QApplication::exec();
        } else {
            QTextStream(stderr) << error << Qt::endl;
        }
    }
    fenwa::platform::finishProcess();
    return code;
}
