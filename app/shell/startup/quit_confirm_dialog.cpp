/*
 * Builds the modal quit question and reports the choice through a callback. The two buttons map to
 * reject and accept, and askQuitConfirmation turns the dialog's result into the bool passed to the
 * callback.
 */
#include "shell/startup/quit_confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace fenwa {

QuitConfirmDialog::QuitConfirmDialog(const QString& message, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Quit Fenwa?"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Quit Fenwa?"));
    title->setObjectName(QStringLiteral("quitTitle"));
    QFont titleFont = title->font();
    // Scales the title with the user's font: 10 pt text gives a 13 pt title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* text = new QLabel(message);
    text->setObjectName(QStringLiteral("quitMessage"));
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("quitCancel"));
    cancel->setFlat(true);
    auto* quit = new QPushButton(QStringLiteral("Quit Anyway"));
    quit->setObjectName(QStringLiteral("quitAnyway"));
    // Ending the work takes a deliberate choice: Enter cancels, as the SFTP trust question does.
    quit->setAutoDefault(false);
    cancel->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(quit);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(quit, &QPushButton::clicked, this, &QDialog::accept);
}

void askQuitConfirmation(QWidget* parent, const QString& message, std::function<void(bool)> answer) {
    auto* dialog = new QuitConfirmDialog(message, parent);
    // The function returns while the dialog is still open and keeps no pointer to it, so the
    // dialog has to delete itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished covers both buttons and Escape, so one connection handles them all. The callback is
    // moved into the lambda because it must outlive this function.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [answer = std::move(answer)](int result) { answer(result == QDialog::Accepted); });
    dialog->open();
}

}  // namespace fenwa
