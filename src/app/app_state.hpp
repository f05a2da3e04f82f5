#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "lib/clock.hpp"
#include "lib/fair_mutex.hpp"
#include "platform/dir_lock.hpp"
#include "platform/secret.hpp"
#include "steam/request_pacer.hpp"
#include "store/records.hpp"

namespace kelvora {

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

/// The whole-library enrichment run: at most one at a time, cancellable from any thread.
struct EnrichmentControl {
  std::atomic<bool> running{false};
  /// Set by cancel_enrichment (or a closing window); the run stops after the game in flight.
  std::atomic<bool> cancel{false};
};

/// The one shared state of the process.
struct AppState {
  /// Held for the life of the process: no other process uses this data directory.
  platform::DirectoryLock dataDirLock;
  std::filesystem::path dataPath;
  std::string appVersion;
  /// Shared with every Steam client a command builds.
  SteamPacers pacers;
  /// Wall clock for commands (fixed in tests and tools).
  std::shared_ptr<const Clock> clock;
  /// Protects the API key inside the data file.
  std::shared_ptr<const SecretProtector> secrets;

  EnrichmentControl enrichment;

  /// Take the store: `StoreLock lock(state); lock->games...` or `auto lock = state.lock_store();`.
  StoreLock lock_store() { return StoreLock(*this); }

  // Reach only through StoreLock.
  FairMutex storeMutex;
  PersistedStore store;
};

}  // namespace kelvora
