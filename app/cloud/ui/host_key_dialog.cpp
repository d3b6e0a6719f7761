/*
 * Builds the question about a server's key and shows it in a message box, suspending the calling
 * coroutine until the box closes. The two prompt methods differ in title and button label, while
 * the wording follows from whether earlier fingerprints are present. The answer comes back as a
 * bool, and remembering the key is not done here.
 */
#include "cloud/ui/host_key_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "core/signal_wait.h"

namespace fenwa {

namespace {

// Asks over the active window; true only for the trusting button, never for Enter or Escape.
QCoro::Task<bool> ask(QString title, QString question, QString trustLabel) {
    // The box is a child of the active window and can be destroyed with it during the wait, so a
    // guarded pointer is held instead of a raw one.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, title, question, QMessageBox::NoButton, QApplication::activeWindow());
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* trust = box->addButton(trustLabel, QMessageBox::AcceptRole);
    // Trusting takes a deliberate choice: Enter cancels.
    box->setDefaultButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    // The wait is set up before the box opens, so the finished signal cannot come too early to be
    // noticed.
    SignalWait finished(box.data(), &QDialog::finished);
    box->open();
    co_await finished;
    // A box destroyed while waiting counts as a refusal.
    if (!box) co_return false;
    // The clicked button is read while the box still exists; deletion is only scheduled after
    // that.
    const bool trusted = box->clickedButton() == trust;
    box->deleteLater();
    co_return trusted;
}

}  // namespace

// The port is named only when it differs from 22, so port 2222 on host "files" reads "files:2222".
// A non-empty list of earlier fingerprints selects the warning text, which puts old and new side
// by side.
QString hostKeyQuestion(const HostKeyCandidate& candidate) {
    const QString server = candidate.port == 22 ? candidate.host : candidate.host + u':' + QString::number(candidate.port);
    if (!candidate.previousFingerprints.isEmpty()) {
        return QStringLiteral("WARNING: the server ") + server +
               QStringLiteral(" presented a different key than the one trusted before. Someone may be intercepting "
                              "the connection, or the server's key was replaced.\n\nTrusted before:\n") +
               candidate.previousFingerprints.join(u'\n') + QStringLiteral("\n\nPresented now (") + candidate.keyType +
               QStringLiteral("):\n") + candidate.fingerprint +
               QStringLiteral("\n\nTrust the new key only if your server administrator confirms this fingerprint. "
                              "Trusting it replaces the old key.");
    }
    return QStringLiteral("The server ") + server + QStringLiteral(" is not known yet. Its ") + candidate.keyType +
           QStringLiteral(" key fingerprint is:\n\n") + candidate.fingerprint +
           QStringLiteral("\n\nCompare it with the fingerprint your server administrator gave you. Trust this server "
                          "and remember its key?");
}

QCoro::Task<bool> HostKeyDialogPrompt::trustNewHost(HostKeyCandidate candidate) {
    QCoro::Task<bool> asking = ask(QStringLiteral("Unknown SFTP server"), hostKeyQuestion(candidate), QStringLiteral("Trust"));
    co_return co_await asking;
}

QCoro::Task<bool> HostKeyDialogPrompt::trustChangedHost(HostKeyCandidate candidate) {
    QCoro::Task<bool> asking =
        ask(QStringLiteral("SFTP server key changed"), hostKeyQuestion(candidate), QStringLiteral("Trust new key"));
    co_return co_await asking;
}

std::shared_ptr<HostKeyPrompt> makeHostKeyDialogPrompt() { return std::make_shared<HostKeyDialogPrompt>(); }

}  // namespace fenwa
