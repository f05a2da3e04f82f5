#include "steam/request_pacer.hpp"

#include <algorithm>
#include <thread>

namespace kelvora {

namespace {

// Sleeps of a stoppable wait are cut into slices this long, so a stop is seen quickly.
constexpr std::chrono::milliseconds kStopSlice{50};

std::chrono::nanoseconds scaled(std::chrono::nanoseconds d, double factor) {
  return std::chrono::nanoseconds(
      static_cast<std::chrono::nanoseconds::rep>(static_cast<double>(d.count()) * factor));
}

}  // namespace

RequestPacer::RequestPacer(std::chrono::nanoseconds spacing, SteadyClock::time_point start,
                           std::optional<PacerBackoff> backoff)
    : next_(start), spacing_(spacing), base_(spacing), backoff_(backoff) {}

RequestPacer::SteadyClock::time_point RequestPacer::wait_turn() {
  return *wait_turn_until(nullptr);
}

std::optional<RequestPacer::SteadyClock::time_point> RequestPacer::wait_turn(
    const std::atomic<bool>& stop) {
  return wait_turn_until(&stop);
}

std::optional<RequestPacer::SteadyClock::time_point> RequestPacer::wait_turn_until(
    const std::atomic<bool>* stop) {
  std::lock_guard<FairMutex> queued(queue_);
  while (true) {
    if (stop && stop->load()) return std::nullopt;
    auto now = SteadyClock::now();
    std::unique_lock lk(mutex_);
    // Re-read every round: a 429 seen meanwhile may have pushed the next turn back.
    const auto next = next_;
    if (next <= now) {
      next_ = now + spacing_;
      return now;
    }
    lk.unlock();
    std::this_thread::sleep_until(stop ? std::min(next, now + kStopSlice) : next);
  }
}

void RequestPacer::note_rate_limited(std::optional<std::chrono::seconds> retryAfter) {
  if (!backoff_) return;
  const PacerBackoff& b = *backoff_;
  std::lock_guard lk(mutex_);
  servedInARow_ = 0;
  spacing_ = std::min(scaled(spacing_, b.widen), std::max(b.maxSpacing, base_));
  const auto hold = retryAfter ? std::min<std::chrono::nanoseconds>(*retryAfter, b.maxRetryAfter)
                               : std::max<std::chrono::nanoseconds>(spacing_ * b.holdSpacings,
                                                                    std::chrono::seconds(2));
  next_ = std::max(next_, SteadyClock::now() + hold);
}

void RequestPacer::note_served() {
  if (!backoff_) return;
  const PacerBackoff& b = *backoff_;
  std::lock_guard lk(mutex_);
  if (spacing_ <= base_ || ++servedInARow_ < b.quietTurns) return;
  servedInARow_ = 0;
  spacing_ = std::max(base_, scaled(spacing_, b.narrow));
}

std::chrono::nanoseconds RequestPacer::spacing() const {
  std::lock_guard lk(mutex_);
  return spacing_;
}

SteamPacers SteamPacers::make() {
  return {std::make_shared<RequestPacer>(kWebApiSpacing),
          std::make_shared<RequestPacer>(kStorefrontSpacing, RequestPacer::SteadyClock::now(),
                                         PacerBackoff{})};
}

SteamPacers SteamPacers::make(std::chrono::nanoseconds spacing) {
  return {std::make_shared<RequestPacer>(spacing), std::make_shared<RequestPacer>(spacing)};
}

}  // namespace kelvora
