/*
 * Exercises the pool only through post and destruction: tasks run on pool threads and never on the
 * caller's, leaving a pool's scope runs every task first, even tasks queued by running tasks, and
 * a pool of zero threads throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "pelmox/router/worker_pool.hpp"

using pelmox::router::WorkerPool;

TEST(WorkerPool, RunsTasksOffTheCallingThread) {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        WorkerPool pool(3);
        for (int index = 0; index < 50; ++index) {
            pool.post([&] {
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
        }
    }
    EXPECT_FALSE(threads.empty());
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(WorkerPool, RunsEveryPostedTaskBeforeItIsGoneIncludingThosePostedByTasks) {
    std::atomic<int> runs{0};
    {
        WorkerPool pool(2);
        for (int index = 0; index < 100; ++index) {
            pool.post([&] {
                ++runs;
                // Posted from a worker, so it may be queued after the destructor has asked the
                // threads to stop.
                pool.post([&] { ++runs; });
            });
        }
    }
    EXPECT_EQ(runs.load(), 200);
}

TEST(WorkerPool, NeedsAThread) { EXPECT_THROW(WorkerPool(0), std::invalid_argument); }
