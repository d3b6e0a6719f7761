#pragma once

#include <QDialog>

#include <functional>

namespace fenwa {

// "Quit Fenwa?" with the warning text, "Cancel" (the default: Enter cancels) and "Quit Anyway".
// Accepted means quit.
class QuitConfirmDialog : public QDialog {
    Q_OBJECT
public:
    QuitConfirmDialog(const QString& message, QWidget* parent = nullptr);
};

// Opens the dialog without blocking; `answer` gets true for "Quit Anyway", false for "Cancel"
// or any other way of closing it.
void askQuitConfirmation(QWidget* parent, const QString& message, std::function<void(bool)> answer);

}  // namespace fenwa
