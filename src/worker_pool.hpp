#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads running submitted tasks in submission order. With
// one worker or fewer there are no threads at all: submit runs the task on
// the spot, so a single-job run stays a plain sequential one.
struct worker_pool {
    explicit worker_pool(std::size_t worker_num);
    ~worker_pool(); // waits for running tasks, drops queued ones
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    void submit(std::function<void()> task);

  private:
    std::mutex mutex;
    std::condition_variable task_ready;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};
