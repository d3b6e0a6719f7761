#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace fenwa {

struct FileManagerCommand {
    QString program;
    QStringList arguments;
};

// Windows: "explorer.exe" with the folder, or "/select,<path>" to show a file selected.
FileManagerCommand explorerOpenCommand(const QString& folder);
FileManagerCommand explorerRevealCommand(const QString& file);

// Opens the folder in the system file manager; completes when the started program has ended.
// The program's exit code and output are not looked at.
QCoro::Task<void> openFolderInExplorer(QString folder);
// Opens the file's folder with the file selected (on Linux through the desktop's file manager
// service, else the folder itself).
QCoro::Task<void> revealFileInExplorer(QString file);

// Qt's own folder dialog over `parent` with the title: the chosen folder, or none.
QCoro::Task<std::optional<QString>> pickFolderWithDialog(QWidget* parent, QString title);

}  // namespace fenwa
