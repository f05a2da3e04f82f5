#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kelvora {

/// A mutex that hands itself over in arrival order (ticket lock). Meets BasicLockable,
/// so std::lock_guard / std::unique_lock work with it.
class FairMutex {
 public:
  void lock();
  void unlock();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace kelvora
