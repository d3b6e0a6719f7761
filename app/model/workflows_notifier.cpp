#include "model/workflows_notifier.h"

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include "model/store_io.h"

namespace fenwa {

WorkflowList WorkflowsNotifier::build() {
    changed_ = false;
    loading_ = true;
    repository_ = container().read(workflowRepositoryProvider);
    loadTask_ = load();
    return {};
}

QCoro::Task<void> WorkflowsNotifier::load() {
    QPointer<WorkflowsNotifier> self(this);
    // Resume after build() has returned: a load that finished within it would be overwritten by
    // the initial state.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) co_return;
    WorkflowList loaded;
    try {
        auto job = [repo = repository_] { return repo->loadAll(); };
        loaded = co_await onStoreWorker(std::move(job));
    } catch (...) {
    }
    if (!self) co_return;
    loading_ = false;
    if (!changed_) setState(std::move(loaded));
    loaded_.open();
}

QCoro::Task<void> WorkflowsNotifier::firstLoad() { return loaded_.wait(); }

QCoro::Task<void> WorkflowsNotifier::change(std::function<WorkflowList(const WorkflowList&)> edit) {
    QPointer<WorkflowsNotifier> self(this);
    // A change waits for the stored list so that the save below cannot drop it.
    co_await firstLoad();
    if (!self) co_return;
    changed_ = true;
    WorkflowList next = edit(state());
    setState(next);
    auto job = [repo = repository_, next] { repo->saveAll(next); };
    co_await onStoreWorker(std::move(job));
}

QCoro::Task<void> WorkflowsNotifier::add(SavedWorkflow workflow) {
    return change([workflow](const WorkflowList& list) {
        WorkflowList next = list;
        next.push_back(workflow);
        return next;
    });
}

QCoro::Task<void> WorkflowsNotifier::remove(QString id) {
    return change([id](const WorkflowList& list) {
        WorkflowList next;
        for (const auto& w : list)
            if (w.id != id) next.push_back(w);
        return next;
    });
}

QCoro::Task<void> WorkflowsNotifier::replace(SavedWorkflow workflow) {
    return change([workflow](const WorkflowList& list) {
        WorkflowList next = list;
        for (auto& w : next)
            if (w.id == workflow.id) w = workflow;
        return next;
    });
}

std::optional<SavedWorkflow> WorkflowsNotifier::byId(const QString& id) const {
    for (const auto& w : state())
        if (w.id == id) return w;
    return std::nullopt;
}

QCoro::Task<void> addWorkflowViaEditor(WorkflowsNotifier& workflows, WorkflowDialogs& dialogs) {
    QPointer<WorkflowsNotifier> target(&workflows);
    const auto result = co_await dialogs.editWorkflow(std::nullopt);
    if (result && target) co_await target->add(*result);
}

QCoro::Task<void> editWorkflowViaEditor(WorkflowsNotifier& workflows, WorkflowDialogs& dialogs, SavedWorkflow workflow) {
    QPointer<WorkflowsNotifier> target(&workflows);
    const auto result = co_await dialogs.editWorkflow(std::move(workflow));
    if (result && target) co_await target->replace(*result);
}

QCoro::Task<void> confirmAndDeleteWorkflow(WorkflowsNotifier& workflows, WorkflowDialogs& dialogs, QString id) {
    QPointer<WorkflowsNotifier> target(&workflows);
    const auto workflow = workflows.byId(id);
    const QString name = workflow ? workflow->name : QString();
    const bool yes = co_await dialogs.confirm(QStringLiteral("Delete Workflow"),
                                              QStringLiteral("Delete '") + name + QStringLiteral("'? This cannot be undone."),
                                              QStringLiteral("Cancel"), QStringLiteral("Delete"));
    if (yes && target) co_await target->remove(id);
}

QCoro::Task<void> saveConfigAsWorkflow(WorkflowsNotifier& workflows, PipelineConfig config, QString name) {
    co_await workflows.add(SavedWorkflow::create(config, name));
}

}  // namespace fenwa
