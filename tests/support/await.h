#pragma once

// Waiting for futures and coroutines in tests, with the event loop running.

#include <QFuture>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <type_traits>

#include "test_support.h"

namespace fenwa::test {

// The future's result once it has finished (a failed future rethrows).
template <typename T>
T await(QFuture<T> future, int timeoutMs = 20000) {
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, timeoutMs));
    if constexpr (!std::is_void_v<T>) return future.result();
    else future.waitForFinished();
}

namespace detail {
inline QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, bool* done) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *done = true;
}
}  // namespace detail

// Runs a coroutine to its end (a failure ends it too; test its effects).
inline void runTask(QCoro::Task<void> task, int timeoutMs = 20000) {
    bool done = false;
    detail::flagWhenDone(std::move(task), &done);
    EXPECT_TRUE(waitUntil([&] { return done; }, timeoutMs));
}

}  // namespace fenwa::test
