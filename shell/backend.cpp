// The one file that ties the window to the back end's start-up and command router.
#include "shell/backend.hpp"

#include <utility>

#ifdef KELVORA_HAVE_LIB
#include "lib/startup.hpp"
#endif

namespace kelvora::shell {

namespace {

#ifdef KELVORA_HAVE_LIB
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
  return std::make_unique<AppBackEnd>(std::move(*state));
#else
  (void)test;
  return std::unexpected(std::string("the back end is not part of this build"));
#endif
}

}  // namespace kelvora::shell
