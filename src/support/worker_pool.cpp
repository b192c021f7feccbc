/*
 * Runs tasks on threads that share one queue under one mutex. A submitted task goes to the back
 * and wakes a worker, which takes the front one and calls it with its own index. The destructor
 * sets `stopping`, which workers look at before the queue, and then joins them.
 */
#include "worker_pool.hpp"

#include <system_error>

worker_pool::worker_pool(std::size_t worker_num) {
    if (worker_num <= 1) {
        return;
    }
    for (std::size_t i = 0; i < worker_num; ++i) {
        try {
            workers.emplace_back([this, i] {
                for (;;) {
                    std::function<void(std::size_t)> task;
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        task_ready.wait(lock, [this] { return stopping || !queue.empty(); });
                        if (stopping) {
                            return;
                        }
                        task = std::move(queue.front());
                        queue.pop_front();
                    }
                    // Called with the mutex released, so that tasks run side by side and a task
                    // can itself submit another.
                    task(i);
                }
            });
        } catch (const std::system_error&) {
            break; // out of threads or memory for stacks: fewer workers still finish the run
        }
    }
}

worker_pool::~worker_pool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        queue.clear();
    }
    task_ready.notify_all();
    for (auto& worker : workers) {
        worker.join();
    }
}

void worker_pool::submit(std::function<void(std::size_t worker)> task) {
    if (workers.empty()) {
        task(0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(task));
    }
    task_ready.notify_one();
}
