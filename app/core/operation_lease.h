#pragma once

// The one-operation marker held by one run. Releasing the lease (or destroying it, on every way
// out of the run) clears the marker with the run's own token; a run overtaken by a newer one
// clears nothing, because the marker compares tokens.

#include <functional>
#include <utility>

namespace fenwa {

class OperationLease {
public:
    OperationLease() = default;  // holds nothing
    // `clear` clears the marker with the token this lease was given.
    explicit OperationLease(std::function<void()> clear) : clear_(std::move(clear)) {}
    OperationLease(OperationLease&& o) noexcept : clear_(std::exchange(o.clear_, {})) {}
    OperationLease& operator=(OperationLease&& o) noexcept {
        if (this != &o) {
            release();
            clear_ = std::exchange(o.clear_, {});
        }
        return *this;
    }
    OperationLease(const OperationLease&) = delete;
    OperationLease& operator=(const OperationLease&) = delete;
    ~OperationLease() { release(); }

    bool held() const { return bool(clear_); }
    // Clears the marker now; later releases do nothing.
    void release() {
        if (auto clear = std::exchange(clear_, {})) clear();
    }

private:
    std::function<void()> clear_;
};

}  // namespace fenwa
