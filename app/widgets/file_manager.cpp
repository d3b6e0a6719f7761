/*
 * Each request here is a coroutine that suspends on a Qt signal, so the event loop keeps running
 * while a program, a desktop service or a dialog is busy. The platform decides the route: commands
 * go through `runToEnd`, which completes when the started process has stopped, and off Windows
 * revealing a file first tries D-Bus and falls back to a command. The folder picker waits for its
 * dialog in the same way and returns the choice.
 */
#include "widgets/file_manager.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <qcoro/qcorotask.h>

#ifndef Q_OS_WIN
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#endif

#include <memory>

#include "core/signal_wait.h"

namespace fenwa {
namespace {

QCoro::Task<void> runToEnd(FileManagerCommand command) {
    // The coroutine frame owns the process, which therefore stays alive across every wait below.
    auto process = std::make_unique<QProcess>();
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    // Ends after a failed start as after an exit.
    while (process->state() != QProcess::NotRunning) {
        // stateChanged also fires on the step from Starting to Running, so one wait is not enough:
        // the loop tests the state again after each signal.
        SignalWait changed(process.get(), &QProcess::stateChanged);
        co_await changed;
    }
}

}  // namespace

FileManagerCommand explorerOpenCommand(const QString& folder) { return {QStringLiteral("explorer.exe"), {folder}}; }

FileManagerCommand explorerRevealCommand(const QString& file) {
    // The switch and the path form one argument: C:\a\b.txt gives "/select,C:\a\b.txt".
    return {QStringLiteral("explorer.exe"), {QStringLiteral("/select,") + file}};
}

// Taken by value, so the frame holds its own copy while suspended; a reference could outlive the
// caller's string.
QCoro::Task<void> openFolderInExplorer(QString folder) {
#ifdef Q_OS_WIN
    co_await runToEnd(explorerOpenCommand(folder));
#else
    const FileManagerCommand command{QStringLiteral("xdg-open"), QStringList{folder}};
    co_await runToEnd(command);
#endif
}

QCoro::Task<void> revealFileInExplorer(QString file) {
#ifdef Q_OS_WIN
    co_await runToEnd(explorerRevealCommand(file));
#else
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    bool shown = false;
    if (bus.isConnected()) {
        auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 5000));
        if (!watcher->isFinished()) {
            SignalWait finished(watcher.get(), &QDBusPendingCallWatcher::finished);
            co_await finished;
        }
        shown = !watcher->isError();
    }
    // Reached with no session bus, an error reply or no answer within 5000 ms. The folder is
    // passed, not the file, because xdg-open would open the file itself in its application.
    if (!shown) {
        const FileManagerCommand command{QStringLiteral("xdg-open"), QStringList{QFileInfo(file).absolutePath()}};
        co_await runToEnd(command);
    }
#endif
}

QCoro::Task<std::optional<QString>> pickFolderWithDialog(QWidget* parent, QString title) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    SignalWait finished(dialog, &QDialog::finished);
    dialog->open();
    co_await finished;
    // Deletion waits for the event loop, and nothing below suspends, so the result and the
    // selection can still be read.
    dialog->deleteLater();
    if (dialog->result() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) co_return std::nullopt;
    co_return dialog->selectedFiles().front();
}

}  // namespace fenwa
