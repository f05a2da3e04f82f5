// The one file that ties the window to the back end's start-up and command router.
#include "shell/backend.hpp"

#include <mutex>
#include <utility>

#include "app/startup.hpp"
#include "commands/enrich.hpp"
#include "commands/router.hpp"
#include "lib/event_sink.hpp"
#include "platform/opener.hpp"
#include "steam/steam_client.hpp"

namespace kelvora::shell {

namespace {

// The router's events go straight to the window's sink, which delivers them in order.
class ForwardingSink final : public kelvora::EventSink {
 public:
  explicit ForwardingSink(shell::EventSink& out) : out_(out) {}
  void emit(std::string_view event, std::string payloadJson) override {
    out_.emit(event, payloadJson);
  }

 private:
  shell::EventSink& out_;
};

class RouterHandler final : public CommandHandler {
 public:
  RouterHandler(AppState& state, const SteamClientOptions& steam, Opener& opener)
      : state_(state), router_(state, steam, opener) {}

  void cancel_running_work() override { cancel_enrichment(state_); }

  BridgeReply call(std::string_view cmd, std::string_view argsJson,
                   shell::EventSink& events) override {
    ForwardingSink sink(events);
    CommandOutcome outcome = router_.call(cmd, argsJson, sink);
    switch (outcome.kind) {
      case CommandOutcome::Kind::Ok:
        return BridgeReply::success(std::move(outcome.json));
      case CommandOutcome::Kind::Failed:
        return BridgeReply::failure(std::move(outcome.json));
      case CommandOutcome::Kind::Rejected:
        break;
    }
    return BridgeReply::plain_failure(outcome.text);
  }

 private:
  AppState& state_;
  Router router_;
};

class AppBackEnd final : public BackEnd {
 public:
  AppBackEnd(std::unique_ptr<AppState> state, SteamClientOptions steam)
      : state_(std::move(state)), steam_(std::move(steam)), handler_(*state_, steam_, opener_) {}
  CommandHandler& handler() override { return handler_; }

 private:
  std::unique_ptr<AppState> state_;
  SteamClientOptions steam_;
  platform::DesktopOpener opener_;
  RouterHandler handler_;
};

// While another process holds the data directory, every command fails with that error,
// so the page shows its failure screen with the reason. Its reload button asks again:
// once the other process has ended, start-up is tried anew and the window carries on.
class WaitingBackEnd final : public BackEnd, private CommandHandler {
 public:
  WaitingBackEnd(StartupOptions options, SteamClientOptions steam, AppError why)
      : options_(std::move(options)), steam_(std::move(steam)), why_(std::move(why)) {}
  CommandHandler& handler() override { return *this; }

 private:
  BridgeReply call(std::string_view cmd, std::string_view argsJson,
                   shell::EventSink& events) override {
    CommandHandler* inner = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!started_) {
        auto state = start_app_state(options_);
        if (!state) {
          if (state.error().error) why_ = *state.error().error;
          return BridgeReply::failure(why_.to_json());
        }
        started_ = std::make_unique<AppBackEnd>(std::move(*state), steam_);
      }
      inner = &started_->handler();
    }
    return inner->call(cmd, argsJson, events);
  }

  void cancel_running_work() override {
    std::lock_guard lock(mutex_);
    if (started_) started_->handler().cancel_running_work();
  }

  const StartupOptions options_;
  const SteamClientOptions steam_;
  std::mutex mutex_;
  AppError why_;
  std::unique_ptr<AppBackEnd> started_;
};

}  // namespace

std::expected<std::unique_ptr<BackEnd>, std::string> start_back_end(const TestOptions& test) {
  StartupOptions options;
  if (test.dataDir) options.dataDir = std::filesystem::path(*test.dataDir);
  SteamClientOptions steam;
  if (test.steamApiBase) steam.endpoints.webApiBase = *test.steamApiBase;
  if (test.steamStorefrontBase) steam.endpoints.storefrontBase = *test.steamStorefrontBase;
  auto state = start_app_state(options);
  if (!state && state.error().error) {
    return std::make_unique<WaitingBackEnd>(std::move(options), std::move(steam),
                                            *state.error().error);
  }
  if (!state) return std::unexpected(state.error().text);
  return std::make_unique<AppBackEnd>(std::move(*state), std::move(steam));
}

}  // namespace kelvora::shell
