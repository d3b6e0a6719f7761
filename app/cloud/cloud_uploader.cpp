/*
 * Runs uploads in the background and limits how many of them transfer at once. upload() creates a
 * channel, starts runUpload and returns the channel wrapped in a stream; runUpload waits for a
 * slot, lets the provider's uploadStream do the transfer, and passes progress, a failure and the
 * end into the channel. The two error tests tell withRetry which failures deserve another attempt.
 */
#include "cloud/cloud_uploader.h"

#include "cloud/transport/http_client.h"
#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <QCoroTimer>

namespace fenwa {

qint64 localFileSize(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read file \"%1\": %2").arg(path, file.errorString()));
    return file.size();
}

bool isFailureWithoutAnswer(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpNetworkError&) {
        return true;
    } catch (const HttpTimeoutError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isRetryableError(std::exception_ptr error) {
    if (isFailureWithoutAnswer(error)) return true;
    try {
        std::rethrow_exception(error);
    } catch (const HttpStatusError& e) {
        return e.status() == 429 || (e.status() >= 500 && e.status() <= 599);
    } catch (...) {
        return false;
    }
}

namespace detail {
QCoro::Task<void> retryPause(int seconds) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(seconds * 1000);
    co_await timer;
}
}  // namespace detail

UploadStream CloudUploader::upload(const QString& localPath, const QString& remotePath) {
    auto channel = std::make_shared<detail::UploadChannel>();
    // The returned task is dropped on purpose: the coroutine runs on by itself, and the shared
    // pointer passed in keeps the uploader alive. shared_from_this() throws if no shared_ptr owns
    // the uploader.
    runUpload(shared_from_this(), channel, localPath, remotePath);
    return UploadStream(channel);
}

QCoro::Task<void> CloudUploader::runUpload(std::shared_ptr<CloudUploader> self,
                                           std::weak_ptr<detail::UploadChannel> channel, QString localPath,
                                           QString remotePath) {
    // The channel is held only by the streams of the caller: a dropped stream ends the listening.
    bool holdsSlot = false;
    try {
        const qint64 size = localFileSize(localPath);
        if (size > kCloudUploadLimitBytes) throw CloudUploadSizeLimitException(size, kCloudUploadLimitBytes);
        // A loop, not a single test: wakeAll resumes every waiter, and those that find the slot
        // taken again must go back to waiting.
        while (self->m_running >= kMaxConcurrentUploads) {
            SignalWait freed = self->m_slotFreed->wait();
            co_await freed;
        }
        ++self->m_running;
        holdsSlot = true;
        // Temporaries stay out of co_await expressions: g++ 12 may destroy them twice.
        QCoro::Task<void> transfer = self->uploadStream(localPath, remotePath, size, [channel](qint64 sent, qint64 total) {
            const auto c = channel.lock();
            if (c) c->push({sent, total});
            return c != nullptr;
        });
        co_await std::move(transfer);
    } catch (...) {
        if (auto c = channel.lock()) c->fail(std::current_exception());
    }
    // Reached after success and failure alike, since the catch above keeps the exception in the
    // channel. A failure before the slot was taken, such as an unreadable file, must not lower the
    // count.
    if (holdsSlot) {
        --self->m_running;
        self->m_slotFreed->wakeAll();
    }
    if (auto c = channel.lock()) c->close();
}

}  // namespace fenwa
