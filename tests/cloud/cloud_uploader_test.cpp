/*
 * Checks what CloudUploader adds around a provider's own transfer, and the retry helper used for
 * requests. Tests call upload() on a fake provider; the base class checks the file first and then
 * runs uploadStream, whose progress reaches the reader through an UploadStream. drain() turns such
 * a stream into a list of events and an error text to compare. The fake's counters show whether
 * and how often the provider was reached, and its hold flag keeps uploads open to observe the
 * limit on parallel ones. The retry tests need no uploader and measure real pauses, so they take a
 * few seconds.
 */
#include "cloud/cloud_uploader.h"
#include "cloud/transport/http_client.h"
#include "core/errors.h"
#include "await.h"
#include "print_qstring.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace fenwa;
using namespace std::chrono_literals;

namespace {

// A provider that reports two events per file and can be held open.
class FakeUploader : public CloudUploader {
public:
    QCoro::Task<void> testConnection() override { co_return; }
    QCoro::Task<void> dispose() override { co_return; }

    int calls = 0;
    int running = 0;
    int maxRunning = 0;
    bool hold = false;
    detail::WakeList release;
    std::optional<QString> failWith;

protected:
    QCoro::Task<void> uploadStream(QString, QString, qint64 size, ProgressSink progress) override {
        ++calls;
        // running is raised inside the comparison, so the peak includes this upload.
        maxRunning = std::max(maxRunning, ++running);
        // Whole-number half: 5 of 10 bytes, 2 of 4.
        progress(size / 2, size);
        // The flag is read again after each wake-up. It must be cleared before wakeAll, or the
        // woken uploads go straight back to waiting.
        while (hold) {
            SignalWait released = release.wait();
            co_await released;
        }
        // Lowered before the possible throw, so a failed upload does not stay counted as running.
        --running;
        // Thrown between the two events, so a failing upload reports exactly one.
        if (failWith) throw Exception(*failWith);
        progress(size, size);
    }
};

struct Drained {
    QList<UploadProgress> events;
    QString error;
};

// Keeps the events that arrived before a failure next to the error text. An empty error means that
// the stream ended normally.
Drained drain(UploadStream stream) {
    Drained d;
    try {
        test::runTask(stream.drain([&](const UploadProgress& p) { d.events.append(p); }));
    } catch (const std::exception& e) {
        d.error = errorText(e);
    }
    return d;
}

// Resizing sets the length without writing data, so on a file system with sparse files even one at
// the upload limit takes almost no space.
QString sparseFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.resize(size);
    return f.fileName();
}

}  // namespace

TEST(CloudUploader, SizeLimitIsCheckedBeforeAnythingIsSent) {
    QTemporaryDir dir;
    auto uploader = std::make_shared<FakeUploader>();
    // The limit itself is still allowed; only one byte more is refused.
    const Drained atLimit = drain(uploader->upload(sparseFile(dir, "exact", kCloudUploadLimitBytes), "k"));
    EXPECT_EQ(atLimit.error, "");
    EXPECT_EQ(uploader->calls, 1);
    EXPECT_EQ(atLimit.events.last(), (UploadProgress{kCloudUploadLimitBytes, kCloudUploadLimitBytes}));

    const Drained over = drain(uploader->upload(sparseFile(dir, "over", kCloudUploadLimitBytes + 1), "k"));
    // Still 1 from the first upload: the refused file never reached the provider. The message
    // reads 100.0 GB because the one extra byte is lost in rounding.
    EXPECT_EQ(uploader->calls, 1);
    EXPECT_TRUE(over.events.isEmpty());
    EXPECT_EQ(over.error, "File is 100.0 GB — cloud upload limit is 100 GB per session. Split the file or use a pipeline "
                          "script for larger jobs");
}

TEST(CloudUploader, MissingFileEndsWithTheFileErrorAndNoEvent) {
    auto uploader = std::make_shared<FakeUploader>();
    const Drained d = drain(uploader->upload("/nonexistent/dir/file.csv", "k"));
    EXPECT_TRUE(d.events.isEmpty());
    EXPECT_TRUE(d.error.startsWith("Exception: Cannot read file \"/nonexistent/dir/file.csv\"")) << d.error.toStdString();
    EXPECT_EQ(uploader->calls, 0);
}

TEST(CloudUploader, EventsAreBufferedUntilReadAndErrorsEndTheStream) {
    QTemporaryDir dir;
    auto uploader = std::make_shared<FakeUploader>();
    UploadStream stream = uploader->upload(sparseFile(dir, "f", 10), "k");
    // The upload runs to its end without a reader.
    ASSERT_TRUE(test::waitUntil([&] { return uploader->calls == 1 && uploader->running == 0; }));
    const Drained ok = drain(stream);
    EXPECT_EQ(ok.events, (QList<UploadProgress>{{5, 10}, {10, 10}}));

    // The failure must not swallow progress already made: for 4 bytes the event {2, 4} comes
    // first, then the error.
    uploader->failWith = "S3 upload failed: boom";
    const Drained failed = drain(uploader->upload(sparseFile(dir, "g", 4), "k"));
    EXPECT_EQ(failed.events, (QList<UploadProgress>{{2, 4}}));
    EXPECT_EQ(failed.error, "Exception: S3 upload failed: boom");
    // A total of zero gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ((UploadProgress{0, 0}).fraction(), 0.0);
}

TEST(CloudUploader, AtMostFourUploadsRunAtOnce) {
    QTemporaryDir dir;
    auto uploader = std::make_shared<FakeUploader>();
    uploader->hold = true;
    QList<UploadStream> streams;
    for (int i = 0; i < 7; ++i) streams.append(uploader->upload(sparseFile(dir, QString::number(i), 8), "k"));
    // With hold set, none of the seven can finish, so the count stops at the limit and three wait
    // for a place.
    ASSERT_TRUE(test::waitUntil([&] { return uploader->running == 4; }));
    test::runTask(QCoro::sleepFor(50ms));  // room for a fifth to start wrongly
    EXPECT_EQ(uploader->running, 4);
    uploader->hold = false;
    uploader->release.wakeAll();
    // The three waiting uploads start only as the held ones end. Draining every stream proves that
    // none is left behind, and maxRunning then covers the whole run.
    for (auto& s : streams) EXPECT_EQ(drain(s).error, "");
    EXPECT_EQ(uploader->calls, 7);
    EXPECT_EQ(uploader->maxRunning, 4);
}

TEST(CloudUploader, UploadResultThroughput) {
    UploadResult r{"a/b", 10 * 1048576, 2s, std::nullopt};
    // 10 × 1048576 bytes in 2 s give 5.0, so the unit is 1048576 bytes per second, not megabits. A
    // duration of zero gives 0.
    EXPECT_DOUBLE_EQ(r.throughputMbps(), 5.0);
    EXPECT_DOUBLE_EQ((UploadResult{"x", 5, 0s, std::nullopt}).throughputMbps(), 0.0);
}

TEST(WithRetry, RetriesStatusFiveHundredsThreeTimesWithGrowingPauses) {
    int calls = 0;
    QElapsedTimer clock;
    clock.start();
    try {
        test::runTask(withRetry<int>([&]() -> QCoro::Task<int> {
            ++calls;
            // The throw always comes first, but the co_return after it has to stay: it makes the
            // lambda a coroutine, so the error arrives through the task and not from the call
            // itself.
            throw HttpStatusError(503, {}, "S3 error 503 (retryable)");
            co_return 0;
        }));
        // Reached only if withRetry returns normally. After the last attempt the original error
        // must come out unchanged.
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "S3 error 503 (retryable)");
    }
    EXPECT_EQ(calls, 3);
    // Three calls have two pauses between them. One second and then two make 3000 ms, inside the
    // bounds; two equal pauses of one second would make 2000 and fail.
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_LT(clock.elapsed(), 4500);
}

TEST(WithRetry, WhatIsRetried) {
    // The rows pin the edges: 500 and 599 are retried and 600 is not, 429 is the one 4xx row that
    // is, and a plain HttpError is not although its network and timeout kinds are.
    struct Case {
        std::function<void()> raise;
        bool retryable;
    } cases[] = {
        // The status decides, not numbers in the text: part 512 refused is not a server error.
        {[] { throw HttpStatusError(403, {}, "S3 upload part 512 failed (403)"); }, false},
        {[] { throw HttpStatusError(503, {}, "S3 upload part 3 failed (503)"); }, true},
        {[] { throw HttpStatusError(429, {}); }, true},
        {[] { throw HttpStatusError(500, {}); }, true},
        {[] { throw HttpStatusError(599, {}); }, true},
        {[] { throw HttpStatusError(600, {}); }, false},
        {[] { throw HttpStatusError(404, {}); }, false},
        {[] { throw Exception("HTTP 503"); }, false},
        {[] { throw HttpNetworkError("Connection refused"); }, true},
        {[] { throw HttpTimeoutError("Connection timed out"); }, true},
        {[] { throw HttpError("TLS handshake failed"); }, false},
    };
    for (auto& c : cases) {
        try {
            c.raise();
        } catch (...) {
            EXPECT_EQ(isRetryableError(std::current_exception()), c.retryable) << errorText(std::current_exception()).toStdString();
        }
    }

    int calls = 0;
    EXPECT_THROW(test::runTask(withRetry<void>([&]() -> QCoro::Task<void> {
                     ++calls;
                     throw Exception("S3 error 403: Forbidden");
                     co_return;
                 })),
                 Exception);
    // An error that is not retryable ends after the first call, with no pause.
    EXPECT_EQ(calls, 1);

    calls = 0;
    QElapsedTimer clock;
    clock.start();
    const int value = test::runTask(withRetry<int>([&]() -> QCoro::Task<int> {
        if (++calls == 1) throw HttpTimeoutError("Request timed out waiting for the response");
        co_return 42;
    }));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(calls, 2);
    // One failure means one pause, of about a second, before the second call returns 42.
    EXPECT_GE(clock.elapsed(), 950);
}
