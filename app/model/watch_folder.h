#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

#include "core/state_fields.h"
#include "model/json_util.h"

namespace fenwa {

// A directory whose new files are run through a saved workflow. Fields given replace the current
// ones; id and createdAt never change, lastRunAt cannot be cleared.
#define FENWA_WATCH_FOLDER_FIELDS(F, C, J, K) \
    K(QString, id) \
    F(QString, name) \
    F(QString, watchPath) \
    F(QString, workflowId) \
    F(QString, outputPath) \
    F(int, debounceSecs, 5) \
    F(int, maxRetries, 3) \
    F(bool, isEnabled, true) \
    K(qint64, createdAt, 0) /* microseconds since the epoch; written as local time */ \
    F(std::optional<qint64>, lastRunAt) /* likewise */
struct WatchFolder {
    FENWA_STATE_FIELDS(WatchFolder, FENWA_WATCH_FOLDER_FIELDS)

    // A new enabled folder with a fresh id, created now, never run.
    static WatchFolder create(const QString& name, const QString& watchPath, const QString& workflowId,
                              const QString& outputPath, int debounceSecs = 5, int maxRetries = 3);

    Json toJson() const;
    // Throws Exception for a missing or mistyped member or an unparsable date.
    static WatchFolder fromJson(const Json& object);

    bool operator==(const WatchFolder&) const = default;
};

WatchFolder enable(const WatchFolder& folder);
WatchFolder disable(const WatchFolder& folder);

}  // namespace fenwa
