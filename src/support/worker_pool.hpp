#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads running submitted tasks in submission order; each
// task is told which worker runs it (0 .. worker_num - 1), so that it can use
// that worker's own buffers. With one worker or fewer there are no threads at
// all: submit runs the task on the spot as worker 0, so a single-job run
// stays a plain sequential one. When the system refuses a thread, the pool
// goes on with the threads it has, or with none.
struct worker_pool {
    explicit worker_pool(std::size_t worker_num);
    ~worker_pool(); // waits for running tasks, drops queued ones
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    void submit(std::function<void(std::size_t worker)> task);

  private:
    std::mutex mutex;
    std::condition_variable task_ready;
    std::deque<std::function<void(std::size_t)>> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};
