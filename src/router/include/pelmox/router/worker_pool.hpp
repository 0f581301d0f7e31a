#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pelmox/router/router.hpp"

namespace pelmox::router {

// A fixed set of threads that run command work off the interface thread, in the order it
// was posted. Tasks must not throw (the router catches what its handlers throw).
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);

    // Runs every task already posted, then joins the threads.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Safe from any thread, a task of this pool included.
    void post(Task task);

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<Task> tasks_;
    std::vector<std::jthread> threads_;
};

}  // namespace pelmox::router
