/*
 * Guards the shared store and spaces out requests, both on FairMutex tickets. The first lock()
 * draws ticket 0 and passes at once; ticket 1 waits until unlock() raises serving_ to 1. StoreLock
 * holds that mutex from constructor to destructor.
 */
#include "lib/app_state.hpp"

#include <thread>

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

RequestPacer::RequestPacer(std::chrono::nanoseconds spacing, SteadyClock::time_point start)
    : next_(start), spacing_(spacing) {}

RequestPacer::SteadyClock::time_point RequestPacer::wait_turn() {
  std::lock_guard<FairMutex> lk(mutex_);
  auto now = SteadyClock::now();
  if (next_ > now) {
    std::this_thread::sleep_until(next_);
    now = SteadyClock::now();
  }
  // Counted from the real passing time: with 420 ms spacing, passing at 1000 makes the next turn
  // 1420.
  next_ = now + spacing_;
  return now;
}

StoreLock::StoreLock(AppState& state) : state_(state) {
  state_.storeMutex.lock();
}
StoreLock::~StoreLock() {
  state_.storeMutex.unlock();
}
PersistedStore& StoreLock::store() {
  return state_.store;
}

}  // namespace kelvora
