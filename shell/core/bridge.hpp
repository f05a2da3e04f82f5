#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora::shell {

/// The commands the page may call; every other name is refused before any handler
/// sees it.
inline constexpr std::array<std::string_view, 16> kCommandNames = {
    "get_bootstrap",  "save_settings",       "test_connection",     "sync_library",
    "enrich_games",   "update_game_details", "save_ranking_filter", "load_demo",
    "export_csv",     "clear_cache",         "open_data_folder",    "open_external",
    "enrich_library", "cancel_enrichment",   "get_history",         "get_descriptions",
};

bool is_known_command(std::string_view name);

/// The answer to one command as it goes back to the page.
/// ok: `json` is the result's JSON text; the page's promise resolves with it.
/// !ok: `json` is an AppError object's JSON text, or a JSON string holding a plain
///      text (the router's decoding failures); the promise rejects with it.
struct BridgeReply {
  bool ok = false;
  std::string json;

  static BridgeReply success(std::string resultJson) { return {true, std::move(resultJson)}; }
  static BridgeReply failure(std::string errorJson) { return {false, std::move(errorJson)}; }
  /// A failure carrying a plain text; quoted as a JSON string.
  static BridgeReply plain_failure(std::string_view text);
};

/// Where native code sends events for the page. Thread-safe; events reach the page
/// in the order they were emitted.
struct EventSink {
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, std::string_view payloadJson) = 0;
};

/// The command router as the shell sees it. Called on a worker thread, possibly
/// several at once; `argsJson` is always a JSON object's text.
struct CommandHandler {
  virtual ~CommandHandler() = default;
  virtual BridgeReply call(std::string_view cmd, std::string_view argsJson, EventSink& events) = 0;
  /// Asks long-running commands (a whole-library enrichment) to stop soon, so that the
  /// window can close without waiting for them.
  virtual void cancel_running_work() {}
};

/// Runs work off the main thread.
struct TaskRunner {
  virtual ~TaskRunner() = default;
  virtual void post(std::function<void()> task) = 0;
};

/// One message from the page, already taken apart by the web-view glue.
struct BridgeMessage {
  /// The "cmd" member when it was a string.
  std::optional<std::string> cmd;
  /// The "args" member as JSON text when it was an object; empty optional when it
  /// was null or missing.
  std::optional<std::string> argsJson;
  /// True when "args" was present but neither an object nor null, or the message
  /// itself was not an object.
  bool malformed = false;
};

/// Checks a message, refuses anything outside the known commands, runs the handler
/// on the task runner and hands the reply to `done` (on the worker thread; the
/// caller marshals it to wherever the reply must be delivered).
class CommandBridge {
 public:
  CommandBridge(CommandHandler& handler, TaskRunner& workers, EventSink& events)
      : handler_(handler), workers_(workers), events_(events) {}

  void submit(BridgeMessage message, std::function<void(BridgeReply)> done);
  void cancel_running_work() { handler_.cancel_running_work(); }

 private:
  CommandHandler& handler_;
  TaskRunner& workers_;
  EventSink& events_;
};

}  // namespace kelvora::shell
