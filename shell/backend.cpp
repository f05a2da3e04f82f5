// The one file that ties the window to the back end's start-up and command router.
#include "shell/backend.hpp"

#include <utility>

#ifdef KELVORA_HAVE_LIB
#include "lib/startup.hpp"
#endif
#ifdef KELVORA_HAVE_ROUTER
#include "commands/router.hpp"
#include "lib/event_sink.hpp"
#include "platform/opener.hpp"
#include "steam/steam_client.hpp"
#endif

namespace kelvora::shell {

namespace {

#ifdef KELVORA_HAVE_ROUTER
// The router's events go straight to the window's sink, which delivers them in order.
class ForwardingSink final : public kelvora::EventSink {
 public:
  explicit ForwardingSink(shell::EventSink& out) : out_(out) {}
  void emit(std::string_view event, std::string payloadJson) override { out_.emit(event, payloadJson); }

 private:
  shell::EventSink& out_;
};

class RouterHandler final : public CommandHandler {
 public:
  RouterHandler(AppState& state, const SteamClientOptions& steam, Opener& opener) : router_(state, steam, opener) {}

  BridgeReply call(std::string_view cmd, std::string_view argsJson, shell::EventSink& events) override {
    ForwardingSink sink(events);
    CommandOutcome outcome = router_.call(cmd, argsJson, sink);
    switch (outcome.kind) {
      case CommandOutcome::Kind::Ok: return BridgeReply::success(std::move(outcome.json));
      case CommandOutcome::Kind::Failed: return BridgeReply::failure(std::move(outcome.json));
      case CommandOutcome::Kind::Rejected: break;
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
#elif defined(KELVORA_HAVE_LIB)
// Until the command router is part of the build, every command is refused with a
// plain text; the page shows it as a failed load.
class NoRouterHandler final : public CommandHandler {
 public:
  BridgeReply call(std::string_view cmd, std::string_view, EventSink&) override {
    return BridgeReply::plain_failure("command `" + std::string(cmd) + "` is not available in this build");
  }
};

class AppBackEnd final : public BackEnd {
 public:
  explicit AppBackEnd(std::unique_ptr<AppState> state) : state_(std::move(state)) {}
  CommandHandler& handler() override { return handler_; }

 private:
  std::unique_ptr<AppState> state_;
  NoRouterHandler handler_;
};
#endif

}  // namespace

std::expected<std::unique_ptr<BackEnd>, std::string> start_back_end(const TestOptions& test) {
#ifdef KELVORA_HAVE_LIB
  StartupOptions options;
  if (test.dataDir) options.dataDir = std::filesystem::path(*test.dataDir);
  auto state = start_app_state(options);
  if (!state) return std::unexpected(state.error());
#ifdef KELVORA_HAVE_ROUTER
  SteamClientOptions steam;
  if (test.steamApiBase) steam.endpoints.webApiBase = *test.steamApiBase;
  if (test.steamStoreBase) steam.endpoints.storeBase = *test.steamStoreBase;
  return std::make_unique<AppBackEnd>(std::move(*state), std::move(steam));
#else
  return std::make_unique<AppBackEnd>(std::move(*state));
#endif
#else
  (void)test;
  return std::unexpected(std::string("the back end is not part of this build"));
#endif
}

}  // namespace kelvora::shell
