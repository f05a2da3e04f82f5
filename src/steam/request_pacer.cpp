#include "steam/request_pacer.hpp"

#include <mutex>
#include <thread>

namespace kelvora {

RequestPacer::RequestPacer(std::chrono::nanoseconds spacing, SteadyClock::time_point start)
    : next_(start), spacing_(spacing) {}

RequestPacer::SteadyClock::time_point RequestPacer::wait_turn() {
  std::lock_guard<FairMutex> lk(mutex_);
  auto now = SteadyClock::now();
  if (next_ > now) {
    std::this_thread::sleep_until(next_);
    now = SteadyClock::now();
  }
  next_ = now + spacing_;
  return now;
}

SteamPacers SteamPacers::make() {
  return {std::make_shared<RequestPacer>(kWebApiSpacing),
          std::make_shared<RequestPacer>(kStorefrontSpacing)};
}

SteamPacers SteamPacers::make(std::chrono::nanoseconds spacing) {
  return {std::make_shared<RequestPacer>(spacing), std::make_shared<RequestPacer>(spacing)};
}

}  // namespace kelvora
