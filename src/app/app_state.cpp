/*
 * Holds the store's mutex for exactly as long as a StoreLock object lives.
 */
#include "app/app_state.hpp"

namespace kelvora {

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
