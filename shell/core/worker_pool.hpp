#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/core/bridge.hpp"

namespace kelvora::shell {

/// Threads for commands. A thread is added whenever a task arrives and none is idle,
/// up to `maxThreads`, so a long sync never holds up a quick get_bootstrap.
class WorkerPool final : public TaskRunner {
 public:
  explicit WorkerPool(std::size_t maxThreads = 16);
  ~WorkerPool() override;  ///< waits for queued and running tasks, then joins

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task) override;

  /// Runs what is queued, waits for running tasks and joins every thread. Tasks
  /// posted afterwards run on the calling thread.
  void shutdown();

  /// Tasks queued or running right now.
  std::size_t busy() const;

 private:
  void run();

  const std::size_t maxThreads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace kelvora::shell
