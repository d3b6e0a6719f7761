// ThreadSanitizer builds only (host/CMakeLists.txt adds this file to fenwa and the test executables).
//
// QProcess starts its child with a vfork-like clone (CLONE_VM | CLONE_VFORK). ThreadSanitizer's
// clone interceptor handles every clone as a fork: the child, sharing the parent's memory, undoes
// the state the parent set aside for the fork, the parent undoes it again, and the thread that
// started the process then goes unseen by TSan's interceptors (its locks included), which TSan
// reports as races on everything it hands to other threads. Such a clone goes straight to the C
// library here, as in other builds; every other clone still goes through TSan. The definition has
// to be in the executable itself to come before the sanitizer's runtime.
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/types.h>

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
