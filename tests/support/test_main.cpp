// Runs GoogleTest inside a QApplication (offscreen unless a display is chosen).
#include <QApplication>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

// QProcess starts its child with a vfork-like clone (CLONE_VM | CLONE_VFORK). ThreadSanitizer's
// clone interceptor handles every clone as a fork: the child, sharing the parent's memory, undoes
// the state the parent set aside for the fork, the parent undoes it again, and the thread that
// started the process then goes unseen by TSan's interceptors (its locks included), which TSan
// reports as races on everything it hands to other threads. Such a clone goes straight to the C
// library here, as in other builds; every other clone still goes through TSan.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
    va_list more;
    va_start(more, arg);
    pid_t* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    pid_t* childTid = va_arg(more, pid_t*);
    va_end(more);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone c = reinterpret_cast<Clone>(dlvsym(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD), "clone", "GLIBC_2.2.5"));
    static const Clone sanitized = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    const Clone real = (flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK) ? c : sanitized;
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // What the last test left for the next turns of the event loop (zero timers, deferred deletes)
    // runs before the process ends, so the memory it frees is not taken for a leak.
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return result;
}
