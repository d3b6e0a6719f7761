/*
 * Shows the workflow editor and a yes/no question as dialogs and turns their outcome into the
 * value of a coroutine. Both tasks run the same way: host() picks the parent, the dialog is opened
 * without blocking, the task sleeps until finished, reads the outcome and then releases the
 * dialog. With no parent left they end at once with "nothing" or "no".
 */
#include "automation/ui/workflows/workflow_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "automation/ui/workflows/workflow_editor_dialog.h"
#include "core/signal_wait.h"
#include "theme/app_theme.h"
#include "widgets/floating_message.h"
#include "widgets/screen_parts.h"

namespace fenwa {

WorkflowConfirmDialog::WorkflowConfirmDialog(const QString& title, const QString& text, const QString& cancelLabel,
                                             const QString& confirmLabel, QWidget* parent)
    : QDialog(parent) {
    const AppTheme& t = currentTheme();
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 14);
    column->setSpacing(12);
    column->addWidget(textLabel(title, t.text.titleLarge, t.scheme.onSurface));
    QLabel* body = textLabel(text, t.text.bodyMedium, t.scheme.onSurface);
    body->setWordWrap(true);
    body->setMinimumWidth(320);
    column->addWidget(body);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* cancel = textButton(cancelLabel, [this] { reject(); });
    // Buttons in a QDialog are auto-default, so Enter could press one. It is switched off on both,
    // which leaves Enter no default button to confirm with.
    cancel->setAutoDefault(false);
    actions->addWidget(cancel);
    auto* yes = new QPushButton(confirmLabel);
    yes->setProperty("kind", QStringLiteral("filled"));
    yes->setAutoDefault(false);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(yes);
    column->addLayout(actions);
}

// Null once the anchor is destroyed, because anchor_ is a QPointer; callers must test for it.
QWidget* WorkflowScreenDialogs::host() const {
    if (!anchor_) return nullptr;
    if (qobject_cast<QDialog*>(anchor_.data())) return anchor_;
    return anchor_->window();
}

QCoro::Task<std::optional<SavedWorkflow>> WorkflowScreenDialogs::editWorkflow(std::optional<SavedWorkflow> workflow) {
    QWidget* parent = host();
    if (!parent) co_return std::nullopt;
    auto* dialog = new WorkflowEditorDialog(container_, std::move(workflow), parent);
    // The dialog must outlive its closing, since savedWorkflow() is read after finished.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Set up before open(), so the wait is in place before the dialog can finish.
    SignalWait finished(dialog, &QDialog::finished);
    dialog->open();
    co_await finished;
    std::optional<SavedWorkflow> result = dialog->savedWorkflow();
    dialog->deleteLater();
    co_return result;
}

QCoro::Task<bool> WorkflowScreenDialogs::confirm(QString title, QString text, QString cancelLabel, QString confirmLabel) {
    QWidget* parent = host();
    if (!parent) co_return false;
    auto* dialog = new WorkflowConfirmDialog(title, text, cancelLabel, confirmLabel, parent);
    SignalWait finished(dialog, &QDialog::finished);
    dialog->open();
    co_await finished;
    // Escape or closing the window rejects the dialog, so both count as "no".
    const bool yes = dialog->result() == QDialog::Accepted;
    dialog->deleteLater();
    co_return yes;
}

QCoro::Task<bool> sayWhenWorkflowNotWritten(QPointer<QWidget> over, QCoro::Task<void> change) {
    return sayWhenFailed(std::move(over), QStringLiteral("Workflow not written to disk: "), std::move(change), 6000);
}

}  // namespace fenwa
