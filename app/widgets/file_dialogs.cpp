#include "widgets/file_dialogs.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>

namespace fenwa {
namespace {

// Clears what was typed or picked in the dialog's own name field and list; false when the dialog
// shows no such widgets (a platform dialog).
bool clearChoice(QFileDialog* dialog) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (name == nullptr || list == nullptr) return false;
    // Clearing the name selects the folder itself; the selection goes after it.
    name->clear();
    if (list->selectionModel() != nullptr) list->selectionModel()->clear();
    return true;
}

QStringList pickOnce(QWidget* parent, const QString& filter, bool several) {
    if (several) return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
    const QString one = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    return one.isEmpty() ? QStringList() : QStringList{one};
}

// The open dialog, made once per window and reused: Qt's own dialog builds its widgets and
// directory model anew each time it is made, and saves its settings to disk (a locked, synced
// write) each time it is destroyed. Between uses its name, selection, filter and mode are reset;
// its folder stays the last one visited, as a new dialog's would.
QStringList pickFiles(QWidget* parent, const QString& filter, bool several) {
    static QPointer<QFileDialog> kept;
    static QStringList defaultFilters;
    QWidget* window = parent != nullptr ? parent->window() : nullptr;
    if (kept && (kept->isVisible() || kept->parentWidget() != window)) {
        if (kept->isVisible()) return pickOnce(parent, filter, several);
        kept->deleteLater();
        kept = nullptr;
    }
    if (!kept) {
        kept = new QFileDialog(window);
        defaultFilters = kept->nameFilters();
    }
    QPointer<QFileDialog> dialog = kept;
    dialog->setSupportedSchemes({QStringLiteral("file")});
    dialog->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (filter.isEmpty()) {
        dialog->setNameFilters(defaultFilters);
    } else {
        dialog->setNameFilter(filter);
    }
    if (!clearChoice(dialog)) {
        kept->deleteLater();
        kept = nullptr;
        return pickOnce(parent, filter, several);
    }
    // The window may close while the dialog runs its loop, taking the dialog with it.
    if (dialog->exec() != QDialog::Accepted || dialog.isNull()) return {};
    QStringList chosen = dialog->selectedFiles();
    if (!several && chosen.size() > 1) chosen = chosen.mid(0, 1);
    return chosen;
}

}  // namespace

FileDialogs platformFileDialogs() {
    FileDialogs dialogs;
    dialogs.pickFiles = pickFiles;
    dialogs.saveFile = [](QWidget* parent, const QString& title, const QString& proposed) {
        return QFileDialog::getSaveFileName(parent, title, proposed);
    };
    return dialogs;
}

}  // namespace fenwa
