#pragma once

#include <ctime>

namespace fenwa::test {

// CPU time of the calling thread in ms. On a shared machine the wall time of a step also counts
// the turns other processes had; this counts only the thread's own work.
inline double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

}  // namespace fenwa::test
