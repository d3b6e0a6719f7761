#pragma once

// "Multiple file types found": one entry per group of a batch's inputs ("CSV files" over
// "2 files"); tapping an entry closes the dialog with that group, "Cancel" or any other way of
// closing it with none.

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace fenwa {

class BatchFileTypeDialog : public QDialog {
    Q_OBJECT
public:
    // groups: extension and its paths, in the order to show.
    BatchFileTypeDialog(std::vector<std::pair<QString, QStringList>> groups, QWidget* parent = nullptr);
    // The extension of the tapped entry; none until one is tapped.
    std::optional<QString> chosen() const { return chosen_; }
    QList<QPushButton*> entries() const { return entries_; }

private:
    std::vector<std::pair<QString, QStringList>> groups_;
    std::optional<QString> chosen_;
    QList<QPushButton*> entries_;
};

}  // namespace fenwa
