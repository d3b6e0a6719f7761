#pragma once

// Helpers of the model tests: a private application-support folder and running coroutines.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <QFuture>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

#include "core/pending_writes.h"
#include "test_support.h"

namespace fenwa::test {

// Points XDG_DATA_HOME at a fresh temporary folder for one test.
class AppDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        previous_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", tmp_.path().toUtf8());
    }
    void TearDown() override {
        // Let store work finish before the folder goes.
        waitUntil([] { return PendingWrites::pending() == 0; });
        qputenv("XDG_DATA_HOME", previous_);
    }
    QString appDir() const { return QDir(tmp_.path()).filePath(QStringLiteral("fenwa")); }
    QString appFile(const QString& name) const {
        QDir().mkpath(appDir());
        return QDir(appDir()).filePath(name);
    }
    QTemporaryDir tmp_;
    QByteArray previous_;
};

namespace detail {
template <class T, class R>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<R>* result, std::exception_ptr* error, bool* done) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            *result = true;
        } else {
            *result = co_await std::move(task);
        }
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
}  // namespace detail

// Runs a task to its end on the event loop (at most timeoutMs) and rethrows its failure.
template <class T>
T runTask(QCoro::Task<T> task, int timeoutMs = 10000) {
    using R = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<R> result;
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::drive<T, R>(std::move(task), &result, &error, &done);
    if (!waitUntil([&] { return done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// A task that ends with the future.
inline QCoro::Task<void> awaitFuture(QFuture<void> future) { co_await future; }

// Runs the event loop until the timers due now have fired, the zero-time ones that defer the
// notifiers' loads included (a timer started later fires after them).
inline void runDueTimers() {
    QTimer last;
    last.setSingleShot(true);
    last.start(0);
    waitUntil([&] { return !last.isActive(); });
}

// Runs a Python snippet with the system interpreter; returns its standard output.
inline QByteArray python(const QString& code, const QByteArray& input = {}) {
    const auto r = runProcess(QStringLiteral("python3"), {QStringLiteral("-c"), code}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

}  // namespace fenwa::test
