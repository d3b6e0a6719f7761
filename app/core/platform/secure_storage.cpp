/*
 * Sends credential requests over a channel. Requests that change the store are also registered
 * with PendingWrites, so a quit can wait for them; read and containsKey are not.
 */
#include "core/platform/secure_storage.h"

#include <QVariantMap>

#include "core/platform/channel_call.h"
#include "core/pending_writes.h"

namespace fenwa {

using namespace platform_detail;
namespace ss = protocol::secure_storage;

namespace {
QVariantMap keyArgs(const QString& key) { return {{QString(ss::kKey), key}}; }
}  // namespace

QFuture<std::optional<QString>> ChannelSecureStorage::read(const QString& key) {
    return call(channel_, ss::kRead, keyArgs(key)).then([](const QVariant& value) -> std::optional<QString> {
        // An invalid reply means that the key holds nothing; an empty string is valid and comes
        // back as a present value.
        if (!value.isValid()) return std::nullopt;
        return value.toString();
    });
}

QFuture<void> ChannelSecureStorage::write(const QString& key, const QString& value) {
    QVariantMap args = keyArgs(key);
    args.insert(QString(protocol::kValue), value);
    auto done = callVoid(channel_, ss::kWrite, args);
    // A failed write counts as finished too, so it does not hold up quitting; the caller gets the
    // error from the returned future.
    PendingWrites::track(done);
    return done;
}

QFuture<void> ChannelSecureStorage::remove(const QString& key) {
    auto done = callVoid(channel_, ss::kDelete, keyArgs(key));
    PendingWrites::track(done);
    return done;
}

QFuture<bool> ChannelSecureStorage::containsKey(const QString& key) {
    return callBool(channel_, ss::kContainsKey, keyArgs(key));
}

}  // namespace fenwa
