/*
 * Stands between the page and the command handler. A submitted message is checked on the calling
 * thread and a refusal is answered there at once; an accepted one is posted to the task runner,
 * where the handler runs and its reply goes to the callback. The bridge stores only references, so
 * handler, runner and event sink must outlive every posted task.
 */
#include "shell/core/bridge.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "shell/core/script_escape.hpp"

namespace kelvora::shell {

namespace {

// Names from the page are echoed in refusals; keep them short.
std::string shown_name(std::string_view name) {
  // The limit counts bytes: a 70-byte name shows its first 64 and "...". A character cut in half
  // becomes U+FFFD when the text is quoted.
  constexpr std::size_t kMax = 64;
  if (name.size() <= kMax) return std::string(name);
  return std::string(name.substr(0, kMax)) + "...";
}

}  // namespace

bool is_known_command(std::string_view name) {
  return std::find(kCommandNames.begin(), kCommandNames.end(), name) != kCommandNames.end();
}

BridgeReply BridgeReply::plain_failure(std::string_view text) {
  return failure(quote_js_string(text));
}

void CommandBridge::submit(BridgeMessage message, std::function<void(BridgeReply)> done) {
  if (message.malformed && !message.cmd) {
    done(BridgeReply::plain_failure("invalid message: expected an object {cmd, args}"));
    return;
  }
  if (!message.cmd) {
    done(BridgeReply::plain_failure("invalid message: \"cmd\" must be a command name"));
    return;
  }
  if (!is_known_command(*message.cmd)) {
    done(BridgeReply::plain_failure("unknown command `" + shown_name(*message.cmd) + "`"));
    return;
  }
  // The name is known by now, so only the args can be at fault and the refusal may echo it uncut.
  if (message.malformed) {
    done(BridgeReply::plain_failure("invalid args for command `" + *message.cmd +
                                    "`: expected an object or null"));
    return;
  }
  std::string args = message.argsJson ? std::move(*message.argsJson) : std::string("{}");
  // The task runs after submit has returned, so it takes ownership of name, args and callback.
  workers_.post([this, cmd = std::move(*message.cmd), args = std::move(args),
                 done = std::move(done)]() mutable {
    BridgeReply reply;
    try {
      reply = handler_.call(cmd, args, events_);
    } catch (const std::exception& e) {
      // The router returns errors as values; this only guards the worker thread.
      reply = BridgeReply::plain_failure("command `" + cmd + "` failed: " + e.what());
    } catch (...) {
      reply = BridgeReply::plain_failure("command `" + cmd + "` failed");
    }
    done(std::move(reply));
  });
}

}  // namespace kelvora::shell
