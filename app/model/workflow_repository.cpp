/*
 * Keeps the saved workflows in one JSON file, as blocking calls with no state beyond the folder.
 * Loading never fails on a bad file or path: it logs and returns an empty list. Saving lets its
 * exceptions through, so callers learn that nothing was stored.
 */
#include "model/workflow_repository.h"

#include <QDir>

#include "core/app_log.h"
#include "core/errors.h"
#include "core/paths.h"
#include "model/store_io.h"

namespace fenwa {

QString WorkflowRepository::filePath() const {
    return QDir(folder_.isEmpty() ? appSupportDir() : folder_).filePath(QStringLiteral("fenwa_workflows.json"));
}

std::vector<SavedWorkflow> WorkflowRepository::parse(const QByteArray& data) { return parseObjectArray<SavedWorkflow>(data); }

QByteArray WorkflowRepository::serialize(const std::vector<SavedWorkflow>& workflows) { return compactJson(toJsonArray(workflows)); }

StoreRead<std::vector<SavedWorkflow>> WorkflowRepository::load() const {
    QString path;
    try {
        // Finding the folder can throw; then no file was touched, so the result is empty without
        // `unreadable` set.
        path = filePath();
    } catch (const std::exception& e) {
        appLog(QStringLiteral("Workflow"), QStringLiteral("WorkflowRepository.loadAll: ") + errorText(e));
        return {};
    }
    StoreRead<std::vector<SavedWorkflow>> read = readStore<std::vector<SavedWorkflow>>(path, &parse);
    if (read.unreadable)
        appLog(QStringLiteral("Workflow"), QStringLiteral("WorkflowRepository.loadAll: ") + unreadableStoreLogText(*read.unreadable));
    return read;
}

void WorkflowRepository::saveAll(const std::vector<SavedWorkflow>& workflows) const {
    // The check uses the same parser as load(), so both agree on which existing file counts as
    // damaged.
    writeFileWhole(filePath(), serialize(workflows), acceptedBy(&parse));
}

}  // namespace fenwa
