/*
 * Runs posted tasks on a fixed set of worker threads that share one mutex-guarded queue.
 */
#include "lib/task_runner.hpp"

#include <algorithm>

namespace sealed_coffret {

TaskRunner::TaskRunner(unsigned threads) {
    // A count of zero still starts one thread.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { work(); });
}

TaskRunner::~TaskRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void TaskRunner::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void TaskRunner::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // Returns only once the queue is empty, so after stopping_ is set the workers still
            // drain every queued task before the join.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace sealed_coffret
