#pragma once

// Helpers of the model tests, beside the shared data home and task runner.

#include <gtest/gtest.h>

#include <QTimer>

#include <QFuture>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "app_data_home.h"
#include "await.h"
#include "test_support.h"

namespace fenwa::test {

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
