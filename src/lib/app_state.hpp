#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "lib/clock.hpp"
#include "store/records.hpp"

namespace kelvora {

class SecretProtector;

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

/// Spaces requests through one service at least `spacing` apart, in the order they ask.
/// The first request after construction never waits.
class RequestPacer {
 public:
  using SteadyClock = std::chrono::steady_clock;

  explicit RequestPacer(std::chrono::nanoseconds spacing,
                        SteadyClock::time_point start = SteadyClock::now());

  /// Blocks (holding the pacer's own lock, so later callers queue behind) until the next
  /// allowed instant, then moves it to now + spacing. Returns the instant the caller was
  /// let through. Never call it while holding the store lock.
  SteadyClock::time_point wait_turn();

  std::chrono::nanoseconds spacing() const { return spacing_; }

 private:
  FairMutex mutex_;
  SteadyClock::time_point next_;
  const std::chrono::nanoseconds spacing_;
};

inline constexpr std::chrono::nanoseconds kApiSpacing{420'000'000};
inline constexpr std::chrono::nanoseconds kStoreSpacing{900'000'000};

struct AppState;

/// Exclusive access to the store while it lives (first come, first served).
class StoreLock {
 public:
  explicit StoreLock(AppState& state);
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

  PersistedStore& store();
  PersistedStore* operator->() { return &store(); }

 private:
  AppState& state_;
};

/// The one shared state of the process.
struct AppState {
  std::filesystem::path dataPath;
  std::string appVersion;
  /// Shared with every Steam client a command builds.
  std::shared_ptr<RequestPacer> apiPacer;
  std::shared_ptr<RequestPacer> storePacer;
  /// Wall clock for commands (fixed in tests and tools).
  std::shared_ptr<const Clock> clock;
  /// Protects the API key inside the data file.
  std::shared_ptr<const SecretProtector> secrets;

  /// Take the store: `StoreLock lock(state); lock->games...` or `auto lock = state.lock_store();`.
  StoreLock lock_store() { return StoreLock(*this); }

  // Reach only through StoreLock.
  FairMutex storeMutex;
  PersistedStore store;
};

}  // namespace kelvora
