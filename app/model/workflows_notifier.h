#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "core/providers.h"
#include "core/signal_wait.h"
#include "model/saved_workflow.h"
#include "model/workflow_repository.h"

namespace fenwa {

using WorkflowList = std::vector<SavedWorkflow>;

// The saved workflows in stored order. Publishes an empty list at once and the stored list when its
// first load finishes; every change waits for that load and for the changes before it, writes the
// whole list, and publishes it once written: the list shown is always the one stored.
class WorkflowsNotifier : public Notifier<WorkflowList> {
public:
    // True until the first load has finished (or failed).
    bool isLoading() const { return loading_; }
    // Resolves with true once the first load has finished (at once when it already has), or with
    // false when the notifier is destroyed first.
    QCoro::Task<bool> firstLoad();

    // Each saves the new list, then publishes it; a failed save is raised and changes nothing.
    QCoro::Task<void> add(SavedWorkflow workflow);
    QCoro::Task<void> remove(QString id);
    QCoro::Task<void> replace(SavedWorkflow workflow);

    std::optional<SavedWorkflow> byId(const QString& id) const;
    // The stored file the first load could not read, and where it was kept; none when it read.
    const std::optional<UnreadableStore>& unreadable() const { return unreadable_; }

protected:
    WorkflowList build() override;

private:
    QCoro::Task<void> load();
    QCoro::Task<void> change(std::function<WorkflowList(const WorkflowList&)> edit);

    WorkflowRepositoryPtr repository_;
    bool changed_ = false;
    bool loading_ = true;
    OnceGate loaded_;
    TurnChain turns_;
    RunCounter runs_;  // joined only: a run goes stale with the notifier
    std::optional<QCoro::Task<void>> loadTask_;
    std::optional<UnreadableStore> unreadable_;
};

// What the workflow screens say of a stored list that could not be read.
QString unreadableWorkflowsSentence(const UnreadableStore& store);

inline const NotifierProvider<WorkflowsNotifier> workflowsProvider("workflows");

// The dialogs the workflow actions open; the workflow screens implement them. The actions share
// the dialogs while they wait, so a screen that goes meanwhile leaves them usable (they then open
// nothing and answer none or no).
class WorkflowDialogs {
public:
    virtual ~WorkflowDialogs() = default;
    // The workflow editor, empty (none) or on a workflow; resolves to the workflow to keep, or none.
    virtual QCoro::Task<std::optional<SavedWorkflow>> editWorkflow(std::optional<SavedWorkflow> workflow) = 0;
    // A yes/no question; any way of closing it other than the confirm button answers no.
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString cancelLabel, QString confirmLabel) = 0;
};

// Opens the editor for a new workflow and adds what it returns.
QCoro::Task<void> addWorkflowViaEditor(WorkflowsNotifier& workflows, std::shared_ptr<WorkflowDialogs> dialogs);
// Opens the editor on a workflow and replaces it with what the editor returns.
QCoro::Task<void> editWorkflowViaEditor(WorkflowsNotifier& workflows, std::shared_ptr<WorkflowDialogs> dialogs,
                                        SavedWorkflow workflow);
// Asks "Delete Workflow" and removes the workflow only on yes.
QCoro::Task<void> confirmAndDeleteWorkflow(WorkflowsNotifier& workflows, std::shared_ptr<WorkflowDialogs> dialogs,
                                           QString id);
// Keeps a configuration (the batch page's current one) as a new workflow under the name.
QCoro::Task<void> saveConfigAsWorkflow(WorkflowsNotifier& workflows, PipelineConfig config, QString name);

}  // namespace fenwa
