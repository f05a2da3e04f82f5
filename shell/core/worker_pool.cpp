/*
 * Runs posted tasks on threads started on demand; one mutex guards the queue, threads, counters
 * and stop flag, and it is released while a task runs.
 */
#include "shell/core/worker_pool.hpp"

#include <utility>

namespace kelvora::shell {

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() {
  shutdown();
}

void WorkerPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  // Joined without the lock, because the workers need the mutex to finish.
  for (auto& t : threads) t.join();
}

void WorkerPool::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    task();
    return;
  }
  queue_.push_back(std::move(task));
  // A woken thread counts as idle until it takes its task, so the queue's length is compared: one
  // idle thread and two queued tasks start another.
  if (idle_ < queue_.size() && threads_.size() < maxThreads_) {
    threads_.emplace_back([this] { run(); });
  } else {
    wake_.notify_one();
  }
}

std::size_t WorkerPool::busy() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + running_;
}

void WorkerPool::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping and nothing left
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    lock.lock();
    --running_;
  }
}

}  // namespace kelvora::shell
