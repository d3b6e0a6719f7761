#pragma once

// Runs a task to completion on the event loop and returns its value (or rethrows its error).

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "test_support.h"

namespace fenwa::test {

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

template <class T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 180000) {
    std::optional<detail::ValueOf<T>> value;
    std::exception_ptr error;
    bool done = false;
    QCoro::Task<void> runner = detail::drive<T>(std::move(task), &value, &error, &done);
    if (!waitUntil([&] { return done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace fenwa::test
