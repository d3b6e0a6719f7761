/*
 * Creates watch folders and converts them to and from JSON. Times are held as microseconds but
 * stored as local-time text, which is parsed again on load. Enabling or disabling returns a
 * changed copy and leaves the argument as it was, so the caller must keep the result.
 */
#include "model/watch_folder.h"

#include "core/errors.h"
#include "core/time.h"
#include "model/saved_workflow.h"

namespace fenwa {

WatchFolder WatchFolder::create(const QString& name, const QString& watchPath, const QString& workflowId,
                                const QString& outputPath, int debounceSecs, int maxRetries) {
    WatchFolder f;
    f.id = randomHexId();
    f.name = name;
    f.watchPath = watchPath;
    f.workflowId = workflowId;
    f.outputPath = outputPath;
    f.debounceSecs = debounceSecs;
    f.maxRetries = maxRetries;
    f.createdAt = nowMicros();
    return f;
}

WatchFolder enable(const WatchFolder& folder) { return folder.copyWith({.isEnabled = true}); }
WatchFolder disable(const WatchFolder& folder) { return folder.copyWith({.isEnabled = false}); }

Json WatchFolder::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["watchPath"] = toStd(watchPath);
    j["workflowId"] = toStd(workflowId);
    j["outputPath"] = toStd(outputPath);
    j["debounceSecs"] = debounceSecs;
    j["maxRetries"] = maxRetries;
    j["isEnabled"] = isEnabled;
    j["createdAt"] = toStd(isoLocalText(createdAt));
    // A folder that has never run gets no key; fromJson() reads a missing or null one back as
    // never run.
    if (lastRunAt) j["lastRunAt"] = toStd(isoLocalText(*lastRunAt));
    return j;
}

namespace {
int intOr(const Json& o, const char* key, int fallback) {
    const Json& v = member(o, key);
    if (v.is_null()) return fallback;
    // The type is tested first, so text gets this message and not the JSON library's own error.
    // The range is checked in 64 bits before narrowing: 3000000000 is refused instead of wrapping
    // to a negative number. A value written as 5.0 is refused too.
    if (!v.is_number_integer() || v.get<qint64>() < INT_MIN || v.get<qint64>() > INT_MAX)
        throw Exception(QStringLiteral("\"%1\" must be an integer").arg(QString::fromLatin1(key)));
    return int(v.get<qint64>());
}
}  // namespace

WatchFolder WatchFolder::fromJson(const Json& o) {
    WatchFolder f;
    f.id = requiredText(o, "id");
    f.name = requiredText(o, "name");
    f.watchPath = requiredText(o, "watchPath");
    f.workflowId = requiredText(o, "workflowId");
    f.outputPath = requiredText(o, "outputPath");
    f.debounceSecs = intOr(o, "debounceSecs", 5);
    f.maxRetries = intOr(o, "maxRetries", 3);
    f.isEnabled = boolOr(o, "isEnabled", true);
    f.createdAt = requiredDate(o, "createdAt");
    if (!member(o, "lastRunAt").is_null()) f.lastRunAt = requiredDate(o, "lastRunAt");
    return f;
}

}  // namespace fenwa
