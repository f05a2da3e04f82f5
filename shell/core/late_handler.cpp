/*
 * Holds each command back until a handler is attached, then forwards it on the caller's own
 * thread. The mutex covers only the wait for the pointer, so forwarded commands can run side by
 * side.
 */
#include "shell/core/late_handler.hpp"

#include "shell/core/startup_report.hpp"

namespace kelvora::shell {

void LateHandler::attach(CommandHandler& handler) {
  {
    std::lock_guard lock(mutex_);
    target_ = &handler;
  }
  ready_.notify_all();
}

BridgeReply LateHandler::call(std::string_view cmd, std::string_view args, EventSink& events) {
  {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return target_ != nullptr; });
  }
  // With several bootstraps at once, exchange gives false to just one.
  const bool first = cmd == "get_bootstrap" && !bootstrapped_.exchange(true);
  if (first) startup_checkpoint("bootstrapAsked");
  auto reply = target_->call(cmd, args, events);
  if (first) startup_checkpoint("bootstrapAnswered");
  return reply;
}

void LateHandler::cancel_running_work() {
  std::lock_guard lock(mutex_);
  if (target_) target_->cancel_running_work();
}

}  // namespace kelvora::shell
