// The one file that ties the window to the back end's start-up and command router.
#include "shell/backend.hpp"

#include <utility>

#include "app/startup.hpp"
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
      : router_(state, steam, opener) {}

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

}  // namespace

std::expected<std::unique_ptr<BackEnd>, std::string> start_back_end(const TestOptions& test) {
  StartupOptions options;
  if (test.dataDir) options.dataDir = std::filesystem::path(*test.dataDir);
  auto state = start_app_state(options);
  if (!state) return std::unexpected(state.error());
  SteamClientOptions steam;
  if (test.steamApiBase) steam.endpoints.webApiBase = *test.steamApiBase;
  if (test.steamStorefrontBase) steam.endpoints.storefrontBase = *test.steamStorefrontBase;
  return std::make_unique<AppBackEnd>(std::move(*state), std::move(steam));
}

}  // namespace kelvora::shell
