#pragma once

#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace kelvora::platform {

/// The nice value `run_below_normal_priority` gives its thread on Linux.
inline constexpr int kBelowNormalNice = 10;

/// Lowers the calling thread's scheduling priority: to kBelowNormalNice on Linux, to
/// THREAD_PRIORITY_BELOW_NORMAL on Windows. On Linux this cannot be undone without
/// privileges, so it is meant for a thread that ends with its work. It never raises a
/// thread already lower, and a refusal leaves the thread as it was.
void lower_this_thread_priority();

/// Runs `work` on a thread of its own below normal priority and returns its result, for
/// long work that should give way to what the user waits for on a machine with few cores.
/// Threads that `work` starts inherit the lower priority on Linux; on Windows they start
/// at normal priority. Runs `work` here when no thread can be started.
template <class Work>
std::invoke_result_t<Work&> run_below_normal_priority(Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  std::optional<Result> result;
  std::exception_ptr failure;
  std::thread worker;
  try {
    worker = std::thread([&] {
      lower_this_thread_priority();
      try {
        result.emplace(work());
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    return work();
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

}  // namespace kelvora::platform
