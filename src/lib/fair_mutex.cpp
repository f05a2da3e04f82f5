#include "lib/fair_mutex.hpp"

namespace kelvora {

void FairMutex::lock() {
  std::unique_lock<std::mutex> lk(m_);
  const std::uint64_t ticket = nextTicket_++;
  cv_.wait(lk, [&] { return serving_ == ticket; });
}

void FairMutex::unlock() {
  {
    std::lock_guard<std::mutex> lk(m_);
    ++serving_;
  }
  // Every waiter checks whether its ticket is now being served.
  cv_.notify_all();
}

}  // namespace kelvora
