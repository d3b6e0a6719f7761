#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "core/providers.h"
#include "model/saved_workflow.h"
#include "model/workflow_repository.h"

namespace fenwa {

using WorkflowList = std::vector<SavedWorkflow>;

// The saved workflows in stored order. Publishes an empty list at once and the stored list when its
// first load finishes; every change waits for that load, publishes, then writes the whole list.
class WorkflowsNotifier : public Notifier<WorkflowList> {
public:
    // True until the first load has finished (or failed).
    bool isLoading() const { return loading_; }
    // Resolves once the first load has finished; at once when it already has; never when the notifier
    // is destroyed first.
    QCoro::Task<void> firstLoad();

    // Each publishes the new list, then saves it; a failed save is raised after the list was published.
    QCoro::Task<void> add(SavedWorkflow workflow);
    QCoro::Task<void> remove(QString id);
    QCoro::Task<void> replace(SavedWorkflow workflow);

    std::optional<SavedWorkflow> byId(const QString& id) const;

protected:
    WorkflowList build() override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> change(std::function<WorkflowList(const WorkflowList&)> edit);

    WorkflowRepositoryPtr repository_;
    bool changed_ = false;
    bool loading_ = true;
    OnceGate loaded_;
    std::optional<QCoro::Task<void>> loadTask_;
};

inline const NotifierProvider<WorkflowsNotifier> workflowsProvider("workflows");

// The dialogs the workflow actions open; the workflow screens implement them.
class WorkflowDialogs {
public:
    virtual ~WorkflowDialogs() = default;
    // The workflow editor, empty (none) or on a workflow; resolves to the workflow to keep, or none.
    virtual QCoro::Task<std::optional<SavedWorkflow>> editWorkflow(std::optional<SavedWorkflow> workflow) = 0;
    // A yes/no question; any way of closing it other than the confirm button answers no.
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString cancelLabel, QString confirmLabel) = 0;
};

// Opens the editor for a new workflow and adds what it returns.
QCoro::Task<void> addWorkflowViaEditor(WorkflowsNotifier& workflows, WorkflowDialogs& dialogs);
// Opens the editor on a workflow and replaces it with what the editor returns.
QCoro::Task<void> editWorkflowViaEditor(WorkflowsNotifier& workflows, WorkflowDialogs& dialogs, SavedWorkflow workflow);
// Asks "Delete Workflow" and removes the workflow only on yes.
QCoro::Task<void> confirmAndDeleteWorkflow(WorkflowsNotifier& workflows, WorkflowDialogs& dialogs, QString id);
// Keeps a configuration (the batch page's current one) as a new workflow under the name.
QCoro::Task<void> saveConfigAsWorkflow(WorkflowsNotifier& workflows, PipelineConfig config, QString name);

}  // namespace fenwa
