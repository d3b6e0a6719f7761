#pragma once

// Waiting for futures and coroutines in tests, with the event loop running.

#include <QFuture>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "core/errors.h"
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

struct Nothing {};
template <class T>
using ValueOf = std::conditional_t<std::is_void_v<T>, Nothing, T>;

// A plain coroutine function (not a lambda), so nothing it uses lives in a closure.
template <class T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<ValueOf<T>>* value, std::exception_ptr* error, bool* done) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            value->emplace();
        } else {
            T v = co_await task;
            value->emplace(std::move(v));
        }
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

}  // namespace detail

// Runs a task to its end on the event loop and returns its value or rethrows its failure; a task
// still running after the time-out throws.
template <class T>
T runTask(QCoro::Task<T> task, int timeoutMs = 180000) {
    std::optional<detail::ValueOf<T>> value;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<void> driver = detail::drive<T>(std::move(task), &value, &error, &done);
    if (!waitUntil([&] { return done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// The text of a task's failure ("TypeName: message"), empty when it succeeds.
template <class T>
QString failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return {};
}

}  // namespace fenwa::test
