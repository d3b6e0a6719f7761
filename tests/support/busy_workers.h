#pragma once

// Holds every thread of the application's worker pool (core/worker.h) until release() or the end
// of the scope: work queued meanwhile waits its turn, so a test can see what happens before a
// worker answers.
//
//   test::BusyWorkers busy;
//   auto choosing = notifier.selectFile(path);   // its read is queued, not done
//   ...
//   busy.release();

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

#include "core/worker.h"

namespace fenwa::test {

class BusyWorkers {
public:
    BusyWorkers() : gates_(std::make_shared<Gates>()), count_(workerPool().maxThreadCount()) {
        for (int i = 0; i < count_; ++i)
            workerPool().start([gates = gates_] {
                gates->taken.release();
                gates->free.acquire();
            });
        gates_->taken.acquire(count_);  // every thread is held from here
    }
    ~BusyWorkers() { release(); }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;

    void release() {
        if (released_) return;
        released_ = true;
        gates_->free.release(count_);
    }

private:
    struct Gates {
        QSemaphore taken;
        QSemaphore free;
    };
    std::shared_ptr<Gates> gates_;  // shared with the held jobs, which may end after this
    int count_ = 0;
    bool released_ = false;
};

}  // namespace fenwa::test
