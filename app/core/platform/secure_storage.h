#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

namespace fenwa::engine {
class MethodChannel;
}

namespace fenwa {

// The operating system's per-user credential store (the "secure_storage" channel). Values are
// secrets: never log them or put them into messages. A failing store rethrows
// engine::ChannelError with code "storage_error".
class SecureStorage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // nullopt when the key holds nothing.
    virtual QFuture<std::optional<QString>> read(const QString& key) = 0;
    virtual QFuture<void> write(const QString& key, const QString& value) = 0;
    // Deleting a missing key succeeds.
    virtual QFuture<void> remove(const QString& key) = 0;
    virtual QFuture<bool> containsKey(const QString& key) = 0;
};

// Writes and deletes are tracked as pending writes, so quitting waits briefly for them.
class ChannelSecureStorage : public SecureStorage {
    Q_OBJECT
public:
    explicit ChannelSecureStorage(engine::MethodChannel* channel, QObject* parent = nullptr)
        : SecureStorage(parent), channel_(channel) {}
    QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& value) override;
    QFuture<void> remove(const QString& key) override;
    QFuture<bool> containsKey(const QString& key) override;

private:
    engine::MethodChannel* channel_;
};

}  // namespace fenwa
