#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "shell/core/bridge.hpp"

namespace kelvora::shell {

/// Commands reach the router once start-up has built it. The page loads while the data
/// file does, so its first command may come sooner: it waits (on a worker thread) until
/// attach(). A failed start-up ends the process instead. Notes the first bootstrap's
/// question and answer for the start-up report.
class LateHandler final : public CommandHandler {
 public:
  void attach(CommandHandler& handler);

  BridgeReply call(std::string_view cmd, std::string_view args, EventSink& events) override;
  void cancel_running_work() override;

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  CommandHandler* target_ = nullptr;
  std::atomic<bool> bootstrapped_{false};
};

}  // namespace kelvora::shell
