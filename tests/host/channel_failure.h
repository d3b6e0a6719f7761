#pragma once

#include <QFuture>
#include <QString>

#include <type_traits>

#include "engine/method_channel.h"
#include "test_support.h"

namespace fenwa::test {

// "code: message" of a failed channel call, or "" when it succeeded.
template <typename T>
QString channelFailure(QFuture<T> future) {
    waitUntil([&] { return future.isFinished(); }, 20000);
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>) (void)future.result();
    } catch (const engine::ChannelError& e) {
        return e.code() + QStringLiteral(": ") + e.message();
    }
    return {};
}

// The error code alone.
template <typename T>
QString channelErrorCode(QFuture<T> future) {
    return channelFailure(std::move(future)).section(QStringLiteral(": "), 0, 0);
}

}  // namespace fenwa::test
