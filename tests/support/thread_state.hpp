#pragma once

// Lets a test start threads in a known order without guessing how long a thread needs
// to reach a lock: under a sanitizer on a busy machine a fixed pause is sometimes too
// short, while a thread's state in /proc says when it has actually gone to sleep.

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace kelvora::testing {

/// The scheduler state of thread `tid` of this process ('R' running, 'S' sleeping, ...),
/// or '?' when it cannot be read.
inline char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  // The name in parentheses may itself hold ") ", so look for the last one.
  const auto close = s.rfind(") ");
  return close == std::string::npos || close + 2 >= s.size() ? '?' : s[close + 2];
}

/// Waits until thread `tid` sleeps (on a mutex, a condition variable or a timed sleep)
/// and still sleeps a moment later, so a brief block on the way does not count. False
/// when that has not happened within `bound`.
inline bool wait_until_thread_sleeps(pid_t tid,
                                     std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (thread_state(tid) == 'S') {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (thread_state(tid) == 'S') return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

/// Runs `body` on a new thread and returns once that thread sleeps inside it (queued on
/// a lock, say) or has already finished it. `asleep` is false when neither happened
/// within `bound`.
template <typename Body>
std::thread start_until_asleep(Body body, bool& asleep,
                               std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  struct Progress {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> finished{false};
  };
  auto progress = std::make_shared<Progress>();
  std::thread t([progress, body = std::move(body)]() mutable {
    progress->tid.store(::gettid());
    body();
    progress->finished.store(true);
  });
  while (progress->tid.load() == 0) std::this_thread::yield();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  asleep = false;
  while (!asleep && std::chrono::steady_clock::now() < deadline) {
    if (progress->finished.load()) {
      asleep = true;
    } else {
      asleep = wait_until_thread_sleeps(progress->tid.load(), std::chrono::milliseconds(20));
    }
  }
  return t;
}

}  // namespace kelvora::testing
