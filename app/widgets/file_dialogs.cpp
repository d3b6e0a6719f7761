#include "widgets/file_dialogs.h"

#include <QFileDialog>

namespace fenwa {

FileDialogs platformFileDialogs() {
    FileDialogs dialogs;
    dialogs.pickFiles = [](QWidget* parent, const QString& filter, bool several) {
        if (several) return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
        const QString one = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
        return one.isEmpty() ? QStringList() : QStringList{one};
    };
    dialogs.saveFile = [](QWidget* parent, const QString& title, const QString& proposed) {
        return QFileDialog::getSaveFileName(parent, title, proposed);
    };
    return dialogs;
}

}  // namespace fenwa
