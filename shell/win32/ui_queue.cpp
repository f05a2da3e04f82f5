/*
 * Queues work under a lock and posts a wake message only when a window is attached, work is
 * waiting and no wake is marked pending.
 */
#include "shell/win32/ui_queue.hpp"

#include <utility>

namespace kelvora::shell {

void UiQueue::attach(HWND hwnd) {
  std::lock_guard lock(mutex_);
  hwnd_ = hwnd;
  wake();
}

void UiQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  wake();
}

void UiQueue::drain() {
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      // Work posted while this piece runs wakes the window again.
      wakePending_ = false;
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so the work may call post() itself.
    work();
  }
}

void UiQueue::wake() {
  if (hwnd_ && !wakePending_ && !queue_.empty()) {
    // A failed post leaves the flag clear, so the next post() tries again.
    wakePending_ = PostMessageW(hwnd_, wakeMessage_, 0, 0) != 0;
  }
}

}  // namespace kelvora::shell
