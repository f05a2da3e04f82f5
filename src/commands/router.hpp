#pragma once

// The command surface: a command name and its JSON argument object in; the result's
// JSON, an AppError, or the router's own plain text out. Independent of any window: the
// GTK shell, kelvora-cmd and the tests all call the same router.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "commands/bootstrap.hpp"
#include "lib/app_error.hpp"
#include "lib/event_sink.hpp"
#include "platform/opener.hpp"
#include "steam/steam_client.hpp"

namespace kelvora {

/// How one call ended.
struct CommandOutcome {
  enum class Kind {
    /// `json` is the result's JSON text.
    Ok,
    /// `error` is set; `json` is its {"code","message"} object.
    Failed,
    /// The router refused the call before any handler ran (unknown command, arguments
    /// that do not decode); `text` is the plain text, `json` the same text as a JSON
    /// string.
    Rejected,
  };

  Kind kind = Kind::Ok;
  std::string json;
  std::optional<AppError> error;
  std::string text;

  static CommandOutcome ok(std::string resultJson);
  static CommandOutcome failed(AppError error);
  static CommandOutcome rejected(std::string text);
};

/// The names of the commands, in the order of the router's table: the one list
/// the window's allow-list and the page's list are checked against.
std::span<const std::string_view> command_names();

/// get_bootstrap's arguments as that command reads them; nothing when it would refuse them.
std::optional<BootstrapArgs> decode_bootstrap_args(std::string_view argsJson);

class Router {
 public:
  /// All three must outlive the router.
  Router(AppState& state, const SteamClientOptions& steam, Opener& opener)
      : state_(state), steam_(steam), opener_(opener) {}

  /// Runs one command to completion on the calling thread. `argsJson` is the argument
  /// object's text ("{}" when there are none). Safe to call from several threads at once:
  /// the store is only reached through its lock.
  CommandOutcome call(std::string_view name, std::string_view argsJson, EventSink& events) const;

 private:
  AppState& state_;
  const SteamClientOptions& steam_;
  Opener& opener_;
};

}  // namespace kelvora
