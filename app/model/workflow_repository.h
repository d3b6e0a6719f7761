#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "core/providers.h"
#include "model/saved_workflow.h"
#include "model/store_io.h"

namespace fenwa {

// Reads and writes "fenwa_workflows.json": a compact JSON array of saved workflows in list order.
// Its calls block; the notifier runs them on the store worker.
class WorkflowRepository {
public:
    // folder empty: the application-support folder.
    explicit WorkflowRepository(QString folder = {}) : folder_(std::move(folder)) {}

    QString filePath() const;
    // The stored list; a missing file is an empty list. A damaged one is an empty list and a log
    // line, and is moved aside (`unreadable` says where) so that nothing is written over it.
    StoreRead<std::vector<SavedWorkflow>> load() const;
    std::vector<SavedWorkflow> loadAll() const { return load().value; }
    // Replaces the file with the list; a damaged file is moved aside first. Throws Exception.
    void saveAll(const std::vector<SavedWorkflow>& workflows) const;

    // Throws Exception unless data is a JSON array of valid workflows.
    static std::vector<SavedWorkflow> parse(const QByteArray& data);
    static QByteArray serialize(const std::vector<SavedWorkflow>& workflows);

private:
    QString folder_;
};

using WorkflowRepositoryPtr = std::shared_ptr<const WorkflowRepository>;
inline const Provider<WorkflowRepositoryPtr> workflowRepositoryProvider(
    "workflowRepository", [](Ref&) { return std::make_shared<const WorkflowRepository>(); });

}  // namespace fenwa
