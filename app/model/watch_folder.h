#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

#include "model/json_util.h"

namespace fenwa {

// A directory whose new files are run through a saved workflow.
struct WatchFolder {
    QString id;
    QString name;
    QString watchPath;
    QString workflowId;
    QString outputPath;
    int debounceSecs = 5;
    int maxRetries = 3;
    bool isEnabled = true;
    qint64 createdAt = 0;             // microseconds since the epoch; written as local time
    std::optional<qint64> lastRunAt;  // likewise

    // A new enabled folder with a fresh id, created now, never run.
    static WatchFolder create(const QString& name, const QString& watchPath, const QString& workflowId,
                              const QString& outputPath, int debounceSecs = 5, int maxRetries = 3);

    // Fields given replace the current ones; id and createdAt never change, lastRunAt cannot be cleared.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<QString> watchPath = std::nullopt;
        std::optional<QString> workflowId = std::nullopt;
        std::optional<QString> outputPath = std::nullopt;
        std::optional<int> debounceSecs = std::nullopt;
        std::optional<int> maxRetries = std::nullopt;
        std::optional<bool> isEnabled = std::nullopt;
        std::optional<qint64> lastRunAt = std::nullopt;
    };
    WatchFolder copyWith(const Changes& changes) const;

    Json toJson() const;
    // Throws Exception for a missing or mistyped member or an unparsable date.
    static WatchFolder fromJson(const Json& object);

    bool operator==(const WatchFolder&) const = default;
};

WatchFolder enable(const WatchFolder& folder);
WatchFolder disable(const WatchFolder& folder);

}  // namespace fenwa
