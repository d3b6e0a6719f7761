#pragma once

// The dialogs of the workflow actions as the batch page shows them: the editor and the yes/no
// question of a delete, opened over a given widget's window.

#include <QDialog>
#include <QPointer>

#include "core/providers.h"
#include "model/workflows_notifier.h"

namespace fenwa {

// A titled question with a text "Cancel" button and a filled confirm button; only the confirm
// button accepts.
class WorkflowConfirmDialog : public QDialog {
    Q_OBJECT
public:
    WorkflowConfirmDialog(const QString& title, const QString& text, const QString& cancelLabel,
                          const QString& confirmLabel, QWidget* parent = nullptr);
};

class WorkflowScreenDialogs : public WorkflowDialogs {
public:
    WorkflowScreenDialogs(ProviderContainer& container, QWidget* anchor) : container_(container), anchor_(anchor) {}
    // The editor over the anchor's window (the anchor itself when it is a dialog).
    QCoro::Task<std::optional<SavedWorkflow>> editWorkflow(std::optional<SavedWorkflow> workflow) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString cancelLabel, QString confirmLabel) override;

private:
    QWidget* host() const;
    ProviderContainer& container_;
    QPointer<QWidget> anchor_;
};

// Awaits a change of the saved workflows (an action of workflows_notifier.h); a failed write is
// said over the window while it is there ("Workflow not written to disk: …"). True when written.
QCoro::Task<bool> sayWhenWorkflowNotWritten(QPointer<QWidget> over, QCoro::Task<void> change);

}  // namespace fenwa
