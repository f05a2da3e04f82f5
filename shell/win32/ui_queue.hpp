#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace kelvora::shell {

/// Work handed from any thread to the window's thread, run strictly in posting order: a
/// posted message wakes the window, whose procedure calls drain().
class UiQueue {
 public:
  explicit UiQueue(UINT wakeMessage) : wakeMessage_(wakeMessage) {}

  /// From now on work wakes `hwnd`; work posted before is woken for at once.
  void attach(HWND hwnd);
  /// From any thread.
  void post(std::function<void()> work);
  /// On the window's thread. Takes one piece of work at a time, so a piece that runs a
  /// message loop of its own (a dialog, a window move) lets later ones run meanwhile, still
  /// in order.
  void drain();

 private:
  void wake();  // with the lock held

  const UINT wakeMessage_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  HWND hwnd_ = nullptr;
  bool wakePending_ = false;
};

}  // namespace kelvora::shell
