#pragma once

#include "cloud/transport/upload_progress.h"
#include "cloud/transport/upload_stream.h"
#include "core/errors.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

namespace fenwa {

// kCloudUploadLimitBytes (core/units.h): 100 GiB, accepted exactly.
inline constexpr int kMaxConcurrentUploads = 4;                   // per uploader; more wait their turn

// Reports one progress event of a provider's transfer; false once nobody holds the upload's stream
// any more (a provider may then stop after the piece in flight).
using ProgressSink = std::function<bool(qint64 sent, qint64 total)>;

// The one client of every upload. Hold uploaders in a std::shared_ptr (make_shared): a running
// upload keeps its uploader alive until its stream has ended. Main thread only.
class CloudUploader : public std::enable_shared_from_this<CloudUploader> {
public:
    virtual ~CloudUploader() = default;

    // Starts the upload at once and returns its stream; the upload ends early when every copy of the
    // stream has been dropped (providers that stop between pieces). Files above kCloudUploadLimitBytes end the
    // stream with CloudUploadSizeLimitException before anything is sent; a missing file with the
    // file system's error. Several uploads may be started; at most kMaxConcurrentUploads transfer
    // at a time, the others wait in order.
    UploadStream upload(const QString& localPath, const QString& remotePath);

    // Completes when the target is reachable with the credentials; else throws a sentence for the user.
    virtual QCoro::Task<void> testConnection() = 0;
    // Releases the provider's client.
    virtual QCoro::Task<void> dispose() = 0;

protected:
    // The provider's transfer of one file of `size` bytes: reports progress through `progress`,
    // throws its one error (with the provider's prefix) on failure.
    virtual QCoro::Task<void> uploadStream(QString localPath, QString remotePath, qint64 size,
                                           ProgressSink progress) = 0;

private:
    static QCoro::Task<void> runUpload(std::shared_ptr<CloudUploader> self,
                                       std::weak_ptr<detail::UploadChannel> channel, QString localPath,
                                       QString remotePath);
    int m_running = 0;
    std::shared_ptr<detail::WakeList> m_slotFreed = std::make_shared<detail::WakeList>();
};

// Size of a local file, or the file system's error.
qint64 localFileSize(const QString& path);

// True for failures of the connection or a time-out: the request may or may not have been acted on.
bool isFailureWithoutAnswer(std::exception_ptr error);
// True for failures worth another attempt: network failures, time-outs, and status errors of 429
// or 5xx (by the error's status, whatever numbers its text holds).
bool isRetryableError(std::exception_ptr error);

namespace detail {
QCoro::Task<void> retryPause(int seconds);
}

// Runs the operation up to 3 times, waiting 1 s and then 2 s after retryable failures.
// `operation` is any callable returning QCoro::Task<T>; each attempt calls it anew.
template <typename T, typename Operation>
QCoro::Task<T> withRetry(Operation operation) {
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                co_return;
            } else {
                co_return co_await operation();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt >= 3 || !isRetryableError(failure)) std::rethrow_exception(failure);
        co_await detail::retryPause(attempt);
    }
}

}  // namespace fenwa
