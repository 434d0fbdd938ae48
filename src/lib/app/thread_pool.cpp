/*
 * Workers share one mutex-guarded deque and a condition variable: submit appends and wakes one
 * worker, which pops from the front and runs the job outside the lock.
 */
#include "lib/app/thread_pool.h"

namespace brindal {

ThreadPool::ThreadPool(size_t workers) {
    // With zero workers no job would ever run, so at least one is started.
    if (workers == 0) workers = 1;
    for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPool::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // The queue is empty here only when stopping, so workers drain every queued job before
            // leaving.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Jobs report their own failures; one that escapes is dropped.
        }
    }
}

}  // namespace brindal
