// The one file that ties the window to the back end's start-up and command router.
#include "shell/backend.hpp"

#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

#include "app/app_state.hpp"
#include "app/startup.hpp"
#include "commands/enrich.hpp"
#include "commands/router.hpp"
#include "lib/event_sink.hpp"
#include "platform/data_dir.hpp"
#include "platform/opener.hpp"
#include "steam/steam_client.hpp"
#include "store/persistence.hpp"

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

struct NoEvents final : shell::EventSink {
  void emit(std::string_view, std::string_view) override {}
};

// The page's first question is always the lean bootstrap view (no histories, no
// descriptions, games as rows). Building it starts as soon as the store is loaded, while
// the web process is still starting; the page's first command takes that answer when it is
// that same question. Any other first command drops it, so nothing the page sees can
// predate a change it made.
class EarlyBootstrapHandler final : public CommandHandler {
 public:
  explicit EarlyBootstrapHandler(CommandHandler& inner) : inner_(inner) {
    early_ = std::async(std::launch::async, [this] {
               NoEvents none;
               return inner_.call(kCommand, kNoArgs, none);
             }).share();
  }

  BridgeReply call(std::string_view cmd, std::string_view argsJson,
                   shell::EventSink& events) override {
    std::optional<std::shared_future<BridgeReply>> early;
    {
      std::lock_guard lock(mutex_);
      if (!firstTaken_) {
        firstTaken_ = true;
        if (asks_the_early_question(cmd, argsJson)) early = early_;
        early_ = {};
      }
    }
    if (early) return early->get();
    return inner_.call(cmd, argsJson, events);
  }

 private:
  static constexpr std::string_view kCommand = "get_bootstrap";
  static constexpr std::string_view kNoArgs =
      R"({"history":false,"descriptions":false,"rows":true})";

  // Compared as the command reads them: the web view writes the page's keys in an order of
  // its own choosing, so the same question can come as different text.
  static bool asks_the_early_question(std::string_view cmd, std::string_view argsJson) {
    if (cmd != kCommand) return false;
    const std::optional<BootstrapArgs> args = decode_bootstrap_args(argsJson);
    return args && args->history == false && args->descriptions == false && args->rows == true;
  }

  CommandHandler& inner_;
  std::mutex mutex_;
  bool firstTaken_ = false;
  std::shared_future<BridgeReply> early_;
};

class AppBackEnd final : public BackEnd, private CommandHandler {
 public:
  AppBackEnd(std::unique_ptr<AppState> state, SteamClientOptions steam, bool buildBootstrapEarly)
      : state_(std::move(state)), steam_(std::move(steam)), handler_(*state_, steam_, opener_) {
    look_ = read_look();
    if (buildBootstrapEarly) early_.emplace(handler_);
  }
  CommandHandler& handler() override { return *this; }
  // A copy taken after each command: the window asks from its main thread, which must not
  // wait for the store while a command holds it.
  SavedLook saved_look() override {
    std::lock_guard lock(lookMutex_);
    return look_;
  }

 private:
  BridgeReply call(std::string_view cmd, std::string_view argsJson,
                   shell::EventSink& events) override {
    CommandHandler& inner = early_ ? static_cast<CommandHandler&>(*early_) : handler_;
    BridgeReply reply = inner.call(cmd, argsJson, events);
    if (cmd != "get_bootstrap") {
      SavedLook now = read_look();
      std::lock_guard lock(lookMutex_);
      look_ = std::move(now);
    }
    return reply;
  }

  void cancel_running_work() override { handler_.cancel_running_work(); }

  SavedLook read_look() {
    StoreLock lock(*state_);
    return SavedLook{lock->settings.theme, lock->settings.accent};
  }

  std::unique_ptr<AppState> state_;
  SteamClientOptions steam_;
  platform::DesktopOpener opener_;
  RouterHandler handler_;
  std::optional<EarlyBootstrapHandler> early_;
  std::mutex lookMutex_;
  SavedLook look_;
};

// While another process holds the data directory, every command fails with that error,
// so the page shows its failure screen with the reason. Its reload button asks again:
// once the other process has ended, start-up is tried anew and the window carries on.
class WaitingBackEnd final : public BackEnd, private CommandHandler {
 public:
  WaitingBackEnd(StartupOptions options, SteamClientOptions steam, AppError why)
      : options_(std::move(options)), steam_(std::move(steam)), why_(std::move(why)) {}
  CommandHandler& handler() override { return *this; }
  SavedLook saved_look() override {
    std::lock_guard lock(mutex_);
    return started_ ? started_->saved_look() : SavedLook{};
  }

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
        started_ = std::make_unique<AppBackEnd>(std::move(*state), steam_, false);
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
  // A big library's load would otherwise hold one of two cores while GTK and the web view
  // start; it still ends before the page asks for its data.
  options.loadBelowNormalPriority = true;
  SteamClientOptions steam;
  if (test.steamApiBase) steam.endpoints.webApiBase = *test.steamApiBase;
  if (test.steamStorefrontBase) steam.endpoints.storefrontBase = *test.steamStorefrontBase;
  auto state = start_app_state(options);
  if (!state && state.error().error) {
    return std::make_unique<WaitingBackEnd>(std::move(options), std::move(steam),
                                            *state.error().error);
  }
  if (!state) return std::unexpected(state.error().text);
  return std::make_unique<AppBackEnd>(std::move(*state), std::move(steam), true);
}

std::optional<SavedLook> peek_saved_look(const TestOptions& test) {
  std::filesystem::path dir;
  if (test.dataDir) {
    dir = *test.dataDir;
  } else if (auto found = platform::app_data_dir()) {
    dir = *found;
  } else {
    return std::nullopt;
  }
  auto look = peek_saved_appearance(dir / kDataFileName);
  if (!look) return std::nullopt;
  return SavedLook{std::move(look->theme), std::move(look->accent)};
}

}  // namespace kelvora::shell
