#pragma once

// Hand-offs between threads that pass through Qt's own locks: a job queued on a QThreadPool, a
// failure carried back by its QFuture, a functor queued to another thread's event loop. Qt is not
// built with ThreadSanitizer, which therefore cannot see these locks and would take the plain
// reads on the receiving side for races. `handOver(key)` before the hand-off and `takeOver(key)`
// after it name the edge to ThreadSanitizer; in every other build they are empty.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace fenwa {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kHandOffsNamed = true;
inline void handOver(const void* key) { __tsan_release(const_cast<void*>(key)); }
inline void takeOver(const void* key) { __tsan_acquire(const_cast<void*>(key)); }
#else
inline constexpr bool kHandOffsNamed = false;
inline void handOver(const void*) {}
inline void takeOver(const void*) {}
#endif

}  // namespace fenwa
