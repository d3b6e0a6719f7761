/*
 * Reads, checks, writes and deletes keychain entries for channel calls. A call with a key gets its
 * own QtKeychain job, whose finished signal is connected before the job starts. The reply is sent
 * from that signal, so the handler can return before an answer exists; each lambda therefore keeps
 * its own copy of reply.
 */
#include "secure_storage_plugin.h"

#include <qt6keychain/keychain.h>

#include "engine/plugin_registrar.h"
#include "plugin_support.h"

namespace fenwa::host {

namespace ss = protocol::secure_storage;

namespace {

// Entries live under one service name; values are never logged or put into error texts.
const QString kService = QStringLiteral("fenwa");

// Builds any of the three job types. The job has no parent and deletes itself after finishing, so
// the caller must start it and must not delete it.
template <typename Job>
Job* makeJob(const QString& key) {
    auto* job = new Job(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

void replyStorageError(const engine::MethodReply& reply, QKeychain::Job* job) {
    reply.error(QString(ss::kErrorStorage), QStringLiteral("Secure storage failed: ") + job->errorString());
}

}  // namespace

void registerSecureStoragePlugin(engine::PluginRegistrar* registrar) {
    auto* channel = registrar->registerPlugin(QString(protocol::kSecureStorageChannel));
    channel->setMethodCallHandler([](const QString& method, const QVariant& args, const engine::MethodReply& reply) {
        const QVariantMap map = args.toMap();
        const QString key = map.value(QString(ss::kKey)).toString();
        // Runs before the method is looked at, so an unknown method without a key gets this error
        // rather than "not implemented".
        if (key.isEmpty()) return replyBadArguments(reply, QStringLiteral("A key is required"));

        if (method == ss::kRead || method == ss::kContainsKey) {
            const bool contains = method == ss::kContainsKey;
            // Checking for a key is a full read as well; contains only changes what is reported,
            // and the value itself is then not sent.
            auto* job = makeJob<QKeychain::ReadPasswordJob>(key);
            QObject::connect(job, &QKeychain::Job::finished, job, [reply, contains](QKeychain::Job* finished) {
                auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
                // A missing entry is an answer, not a failure: null for a read, false for a check.
                // It has to be tested before the general error line.
                if (read->error() == QKeychain::EntryNotFound) return reply.success(contains ? QVariant(false) : QVariant());
                if (read->error() != QKeychain::NoError) return replyStorageError(reply, read);
                reply.success(contains ? QVariant(true) : QVariant(read->textData()));
            });
            job->start();
            return;
        }
        if (method == ss::kWrite) {
            // Tests presence, not content, so an empty value passes.
            if (!map.contains(QString(protocol::kValue))) return replyBadArguments(reply, QStringLiteral("A value is required"));
            auto* job = makeJob<QKeychain::WritePasswordJob>(key);
            job->setTextData(map.value(QString(protocol::kValue)).toString());
            QObject::connect(job, &QKeychain::Job::finished, job, [reply](QKeychain::Job* finished) {
                if (finished->error() != QKeychain::NoError) return replyStorageError(reply, finished);
                reply.success();
            });
            job->start();
            return;
        }
        if (method == ss::kDelete) {
            auto* job = makeJob<QKeychain::DeletePasswordJob>(key);
            QObject::connect(job, &QKeychain::Job::finished, job, [reply](QKeychain::Job* finished) {
                // A key that is already gone counts as deleted, so the call can be repeated.
                if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound)
                    return replyStorageError(reply, finished);
                reply.success();
            });
            job->start();
            return;
        }
        reply.notImplemented();
    });
}

}  // namespace fenwa::host
