/*
 * Keeps a per-thread chain of scopes: a new scope becomes the one polled, and its destructor puts
 * the previous one back, so nested scopes must end in reverse order.
 */
#include "core/cancel_token.h"

namespace fenwa {

namespace {
thread_local CancelScope* current = nullptr;
}

CancelScope::CancelScope(CancelToken token) : token_(std::move(token)), previous_(current) { current = this; }

CancelScope::~CancelScope() { current = previous_; }

bool CancelScope::cancelled() { return current && current->token_.cancelled(); }

void CancelScope::check() {
    if (cancelled()) throw CancelledException();
}

}  // namespace fenwa
