#include "platform/console.hpp"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

namespace kelvora::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void use_binary_standard_streams() {}

// The watching thread outlives the watch (it waits for a signal that may never come), so
// it reaches the callback only through this shared state, cleared when the watch goes.
struct StopRequestWatch::State {
  std::mutex mutex;
  std::function<bool()> onStop;
};

StopRequestWatch::StopRequestWatch(std::function<bool()> onStop)
    : state_(std::make_shared<State>()) {
  state_->onStop = std::move(onStop);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, state = state_] {
    int received = 0;
    if (sigwait(&signals, &received) != 0) return;
    while (true) {
      {
        std::lock_guard lock(state->mutex);
        if (!state->onStop || state->onStop()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }).detach();
}

StopRequestWatch::~StopRequestWatch() {
  std::lock_guard lock(state_->mutex);
  state_->onStop = nullptr;
}

}  // namespace kelvora::platform
