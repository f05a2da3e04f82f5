#pragma once

// The page's side of WebView2 has one message pipe for everything WebKit gives it as
// separate handlers. The page posts `{id, channel, body}`; channel "kelvora" carries a
// command `{cmd, args}`, channel "kelvoraWindow" a window operation `{op, ...}`. The window
// answers `{"id":N,"reply":"<result JSON text>"}` or `{"id":N,"error":"<rejection text>"}`
// (the very texts WebKit's handlers resolve and reject with) and sends events as
// `{"event":"<name>","payload":"<payload JSON text>"}`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/bridge.hpp"

namespace kelvora::shell {

inline constexpr std::string_view kCommandChannel = "kelvora";
inline constexpr std::string_view kWindowChannel = "kelvoraWindow";

/// One message from the page, its body still JSON text.
struct WebMessage {
  std::uint64_t id = 0;
  std::string channel;
  /// The body's JSON text; "null" when the message had none.
  std::string bodyJson = "null";
};

/// Nothing when `json` is not an object with a whole-number "id" (0 to 2^53) and a string
/// "channel": such a message cannot be answered, so it is dropped.
std::optional<WebMessage> decode_web_message(std::string_view json);

/// A command body taken apart by the same rules as WebKit's glue: not an object (or an
/// array) is malformed; "cmd" counts when it is a string; "args" missing or null is none,
/// an object is kept as its JSON text, anything else is malformed.
BridgeMessage decode_command_body(std::string_view bodyJson);

/// A window operation's body: "op" and "defaultName" when they are strings, else empty.
struct WindowOpBody {
  std::string op;
  std::string defaultName;
};
WindowOpBody decode_window_body(std::string_view bodyJson);

/// The answer to message `id`: a resolved reply with the result's JSON text, or the
/// rejection with the failure's text.
std::string reply_message(std::uint64_t id, const BridgeReply& reply);

/// An event for the page's receiver: the name and the payload's JSON text, both as strings.
std::string event_message(std::string_view name, std::string_view payloadJson);

}  // namespace kelvora::shell
