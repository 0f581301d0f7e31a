/*
 * Runs posted tasks on a fixed set of threads that share one mutex-guarded FIFO queue; post
 * appends a task and wakes one thread, and each thread pops a task and runs it outside the lock.
 */
#include "pelmox/router/worker_pool.hpp"

#include <stdexcept>

namespace pelmox::router {

WorkerPool::WorkerPool(std::size_t threads) {
    if (threads == 0) {
        throw std::invalid_argument("a worker pool needs at least one thread");
    }
    threads_.reserve(threads);
    for (std::size_t index = 0; index < threads; ++index) {
        threads_.emplace_back([this](std::stop_token stop) { run(stop); });
    }
}

WorkerPool::~WorkerPool() {
    for (std::jthread& thread : threads_) {
        thread.request_stop();
    }
    // Joining drains the queue: a thread stops only once nothing is left to run.
    threads_.clear();
}

void WorkerPool::post(Task task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::run(std::stop_token stop) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            // Wakes on a new task or on a stop request; while tasks remain it carries on even
            // after stop, so tasks posted during shutdown still run.
            ready_.wait(lock, stop, [this] { return !tasks_.empty(); });
            if (tasks_.empty()) {
                return;  // stop requested and nothing left
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace pelmox::router
