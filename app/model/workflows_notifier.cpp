/*
 * Holds the workflow list in memory and keeps it in step with the stored file. build() publishes
 * an empty list and starts load(), which publishes the stored one and opens a gate. add, remove
 * and replace only supply an edit function to change(), which passes the gate, takes its turn,
 * saves on the store worker and then publishes. The free functions at the end run a dialog first
 * and then call one of these.
 */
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
    const RunGuard run = runs_.join(this);
    // Resume after build() has returned: a load that finished within it would be overwritten by
    // the initial state.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!run) co_return;
    StoreRead<WorkflowList> loaded;
    try {
        // The job holds its own share of the repository, since the notifier may be destroyed while
        // the worker still reads.
        auto job = [repo = repository_] { return repo->load(); };
        auto reading = onStoreWorker(std::move(job));
        loaded = co_await reading;
    } catch (...) {
    }
    // Checked after each wait, before any member is touched: the notifier may be gone by then. A
    // failed read arrives here with an empty list and still ends the loading.
    if (!run) co_return;
    loading_ = false;
    unreadable_ = loaded.unreadable;
    // Published before the gate opens, because a waiting change reads state() as its base. With A
    // and B stored, an add of C made during loading saves A, B, C rather than C alone.
    if (!changed_) setState(std::move(loaded.value));
    loaded_.open();
}

QString unreadableWorkflowsSentence(const UnreadableStore& store) {
    return unreadableStoreSentence(QStringLiteral("saved workflows"), store);
}

QCoro::Task<bool> WorkflowsNotifier::firstLoad() { return loaded_.wait(); }

QCoro::Task<void> WorkflowsNotifier::change(std::function<WorkflowList(const WorkflowList&)> edit) {
    const RunGuard run = runs_.join(this);
    // A change waits for the stored list so that the save below cannot drop it, and for the
    // changes before it, so that each starts from what the one before stored.
    auto loading = firstLoad();
    co_await loading;
    if (!run) co_return;
    auto taking = turns_.take();
    const TurnChain::Turn turn = co_await taking;
    if (!run) co_return;
    // Read only once the turn is held, and the turn lasts until this coroutine ends, so two quick
    // adds both survive. The job gets a copy of the list because the original is moved into the
    // state afterwards.
    WorkflowList next = edit(state());
    auto job = [repo = repository_, next] { repo->saveAll(next); };
    auto saving = onStoreWorker(std::move(job));
    co_await saving;  // a failure leaves the list as it is stored
    if (!run) co_return;
    changed_ = true;
    setState(std::move(next));
}

QCoro::Task<void> WorkflowsNotifier::add(SavedWorkflow workflow) {
    return change([workflow](const WorkflowList& list) {
        WorkflowList next = list;
        next.push_back(workflow);
        return next;
    });
}

// An unknown id leaves the list equal, yet it is still written and published.
QCoro::Task<void> WorkflowsNotifier::remove(QString id) {
    return change([id](const WorkflowList& list) {
        WorkflowList next;
        for (const auto& w : list)
            if (w.id != id) next.push_back(w);
        return next;
    });
}

// Keeps the position in the list. A workflow deleted while its editor was open matches nothing and
// is not brought back.
QCoro::Task<void> WorkflowsNotifier::replace(SavedWorkflow workflow) {
    return change([workflow](const WorkflowList& list) {
        WorkflowList next = list;
        for (auto& w : next)
            if (w.id == workflow.id) w = workflow;
        return next;
    });
}

// Returns a copy, and none for every id while the first load is still running.
std::optional<SavedWorkflow> WorkflowsNotifier::byId(const QString& id) const {
    for (const auto& w : state())
        if (w.id == id) return w;
    return std::nullopt;
}

QCoro::Task<void> addWorkflowViaEditor(WorkflowsNotifier& workflows, std::shared_ptr<WorkflowDialogs> dialogs) {
    // The dialog can stay open longer than the notifier lives; the pointer turns null then, and
    // the result is dropped.
    QPointer<WorkflowsNotifier> target(&workflows);
    auto editing = dialogs->editWorkflow(std::nullopt);
    const std::optional<SavedWorkflow> result = co_await editing;
    if (!result || !target) co_return;
    auto adding = target->add(*result);
    co_await adding;
}

QCoro::Task<void> editWorkflowViaEditor(WorkflowsNotifier& workflows, std::shared_ptr<WorkflowDialogs> dialogs,
                                        SavedWorkflow workflow) {
    QPointer<WorkflowsNotifier> target(&workflows);
    auto editing = dialogs->editWorkflow(std::move(workflow));
    const std::optional<SavedWorkflow> result = co_await editing;
    if (!result || !target) co_return;
    auto replacing = target->replace(*result);
    co_await replacing;
}

QCoro::Task<void> confirmAndDeleteWorkflow(WorkflowsNotifier& workflows, std::shared_ptr<WorkflowDialogs> dialogs,
                                           QString id) {
    QPointer<WorkflowsNotifier> target(&workflows);
    // The name is taken before the question is asked; an id not in the list gives an empty name
    // between the quotes.
    const auto workflow = workflows.byId(id);
    const QString name = workflow ? workflow->name : QString();
    auto asking = dialogs->confirm(QStringLiteral("Delete Workflow"),
                                   QStringLiteral("Delete '") + name + QStringLiteral("'? This cannot be undone."),
                                   QStringLiteral("Cancel"), QStringLiteral("Delete"));
    const bool yes = co_await asking;
    if (!yes || !target) co_return;
    auto removing = target->remove(id);
    co_await removing;
}

QCoro::Task<void> saveConfigAsWorkflow(WorkflowsNotifier& workflows, PipelineConfig config, QString name) {
    auto adding = workflows.add(SavedWorkflow::create(config, name));
    co_await adding;
}

}  // namespace fenwa
