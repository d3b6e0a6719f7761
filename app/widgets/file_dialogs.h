#pragma once

// The file dialogs the shared components open, read from the container so that tests answer them.

#include <QString>
#include <QStringList>

#include <functional>

#include "core/providers.h"

class QWidget;

namespace fenwa {

struct FileDialogs {
    // (parent, filter, several) -> the chosen paths, none when cancelled.
    std::function<QStringList(QWidget* parent, const QString& filter, bool several)> pickFiles;
    // (parent, title, proposed name) -> the destination, empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& proposed)> saveFile;
};

// The platform's open and save dialogs.
FileDialogs platformFileDialogs();

inline const Provider<FileDialogs> fileDialogsProvider("fileDialogs", [](Ref&) { return platformFileDialogs(); });

}  // namespace fenwa
