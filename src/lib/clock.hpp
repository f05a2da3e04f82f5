#pragma once

#include <atomic>
#include <cstdint>

namespace kelvora {

/// Wall-clock source. Pure logic takes the time as a parameter; the code that calls it
/// asks a Clock, so tests and tools can fix the time.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Current Unix time in whole seconds (UTC).
  virtual std::int64_t now_unix() const = 0;
};

/// The real wall clock.
class SystemClock final : public Clock {
 public:
  std::int64_t now_unix() const override;
};

/// A clock that says what it is told; thread-safe.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t t) : t_(t) {}
  std::int64_t now_unix() const override { return t_.load(); }
  void set(std::int64_t t) { t_.store(t); }
  void advance(std::int64_t seconds) { t_.fetch_add(seconds); }

 private:
  std::atomic<std::int64_t> t_;
};

}  // namespace kelvora
