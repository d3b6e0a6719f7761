#include "cloud/ui/host_key_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "core/signal_wait.h"

namespace fenwa {

QString hostKeyQuestion(const HostKeyCandidate& candidate) {
    const QString server = candidate.port == 22 ? candidate.host : candidate.host + u':' + QString::number(candidate.port);
    return QStringLiteral("The server ") + server + QStringLiteral(" is not known yet. Its ") + candidate.keyType +
           QStringLiteral(" key fingerprint is:\n\n") + candidate.fingerprint +
           QStringLiteral("\n\nCompare it with the fingerprint your server administrator gave you. Trust this server "
                          "and remember its key?");
}

QCoro::Task<bool> HostKeyDialogPrompt::trustNewHost(HostKeyCandidate candidate) {
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Unknown SFTP server"),
                                                hostKeyQuestion(candidate), QMessageBox::NoButton,
                                                QApplication::activeWindow());
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* trust = box->addButton(QStringLiteral("Trust"), QMessageBox::AcceptRole);
    // Trusting takes a deliberate choice: Enter cancels.
    box->setDefaultButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    SignalWait finished(box.data(), &QDialog::finished);
    box->open();
    co_await finished;
    if (!box) co_return false;
    const bool trusted = box->clickedButton() == trust;
    box->deleteLater();
    co_return trusted;
}

std::shared_ptr<HostKeyPrompt> makeHostKeyDialogPrompt() { return std::make_shared<HostKeyDialogPrompt>(); }

}  // namespace fenwa
