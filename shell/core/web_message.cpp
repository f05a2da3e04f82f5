/*
 * Translates between the JSON text exchanged with the page and the shell's own structures.
 * Incoming text goes through one member-by-member walker, and each decoder picks out the keys it
 * knows and ignores the rest. An envelope is decoded first, and its body is kept as raw JSON text
 * for the command or window decoder to parse in turn. Outgoing replies and events are assembled as
 * text, with their JSON content nested as a quoted string.
 */
#include "shell/core/web_message.hpp"

#include <simdjson.h>

#include <charconv>

#include "shell/core/script_escape.hpp"

namespace kelvora::shell {

namespace ondemand = simdjson::ondemand;

namespace {

// Page ids are counters; beyond 2^53 a JavaScript number no longer names one exactly.
constexpr std::uint64_t kMaxId = std::uint64_t{1} << 53;

// Calls fn(key, value) for every member of the object `json`; false when `json` is not one
// object and nothing else.
template <class F>
bool for_each_member(std::string_view json, F&& fn) {
  ondemand::parser parser;
  // simdjson reads past the end of its input, so it needs this padded copy. The copy dies with the
  // function, so callbacks must copy any text they keep.
  simdjson::padded_string padded(json);
  ondemand::document doc;
  if (parser.iterate(padded).get(doc)) return false;
  ondemand::json_type type;
  if (doc.type().get(type) || type != ondemand::json_type::object) return false;
  ondemand::object object;
  if (doc.get_object().get(object)) return false;
  // Parsing is lazy: fn has already seen the earlier members when a later one proves broken. After
  // a false result, callers must discard what they gathered.
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    ondemand::value value;
    if (field.value().get(value)) return false;
    if (!fn(key, value)) return false;
  }
  // Only white space may follow the object.
  const char* where = nullptr;
  // Once everything is consumed there is no current location, which simdjson reports as
  // OUT_OF_BOUNDS. For "{} x" a location remains, so the text is refused.
  return doc.current_location().get(where) == simdjson::OUT_OF_BOUNDS;
}

std::optional<std::string> string_of(ondemand::value& value) {
  ondemand::json_type type;
  if (value.type().get(type) || type != ondemand::json_type::string) return std::nullopt;
  std::string_view text;
  if (value.get_string().get(text)) return std::nullopt;
  return std::string(text);
}

// The value's JSON text, exactly as the page's serialiser wrote it.
std::optional<std::string> raw_text(ondemand::value& value) {
  std::string_view raw;
  if (simdjson::to_json_string(value).get(raw)) return std::nullopt;
  return std::string(raw);
}

std::string id_text(std::uint64_t id) {
  // The largest 64-bit value has 20 digits, so to_chars can't run out of room.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, id).ptr;
  return std::string(buffer, end);
}

}  // namespace

std::optional<WebMessage> decode_web_message(std::string_view json) {
  WebMessage message;
  bool hasId = false;
  bool hasChannel = false;
  const bool whole = for_each_member(json, [&](std::string_view key, ondemand::value& value) {
    if (key == "id") {
      ondemand::json_type type;
      if (value.type().get(type) || type != ondemand::json_type::number) return false;
      // A number the page wrote as 3 or 3.0; nothing fractional, negative or huge.
      double number = 0;
      if (value.get_double().get(number)) return false;
      // The range check must precede the cast, because converting an out-of-range double to an
      // integer is undefined.
      if (!(number >= 0) || number > static_cast<double>(kMaxId)) return false;
      const auto integral = static_cast<std::uint64_t>(number);
      // 3.5 is cut to 3, which differs from 3.5, so it is refused.
      if (static_cast<double>(integral) != number) return false;
      message.id = integral;
      hasId = true;
    } else if (key == "channel") {
      auto channel = string_of(value);
      if (!channel) return false;
      message.channel = std::move(*channel);
      hasChannel = true;
    } else if (key == "body") {
      auto body = raw_text(value);
      if (!body) return false;
      message.bodyJson = std::move(*body);
    }
    return true;
  });
  // Id and channel are required; a missing body is accepted.
  if (!whole || !hasId || !hasChannel) return std::nullopt;
  return message;
}

BridgeMessage decode_command_body(std::string_view bodyJson) {
  BridgeMessage message;
  bool argsMalformed = false;
  const bool object = for_each_member(bodyJson, [&](std::string_view key, ondemand::value& value) {
    if (key == "cmd") {
      // A cmd that isn't a string leaves this empty without marking the message malformed, so the
      // bridge answers that "cmd" must be a command name.
      message.cmd = string_of(value);
    } else if (key == "args") {
      ondemand::json_type type;
      if (value.type().get(type)) return false;
      // Clearing both makes the last of repeated "args" members count: {"args":5,"args":{}} ends
      // up well-formed with "{}".
      message.argsJson.reset();
      argsMalformed = false;
      if (type == ondemand::json_type::object) {
        message.argsJson = raw_text(value);
        if (!message.argsJson) return false;
      } else if (type != ondemand::json_type::null) {
        argsMalformed = true;
      }
    }
    return true;
  });
  // Malformed with no cmd is the pair the bridge reports as not being an object; a cmd read before
  // the failure is dropped.
  if (!object) return BridgeMessage{std::nullopt, std::nullopt, true};
  message.malformed = argsMalformed;
  return message;
}

WindowOpBody decode_window_body(std::string_view bodyJson) {
  WindowOpBody body;
  const bool object = for_each_member(bodyJson, [&](std::string_view key, ondemand::value& value) {
    if (key == "op") {
      body.op = string_of(value).value_or("");
    } else if (key == "defaultName") {
      body.defaultName = string_of(value).value_or("");
    }
    return true;
  });
  // Members read before a failure are dropped, so broken text gives a default body and not a
  // half-filled one.
  if (!object) return {};
  return body;
}

// For id 3 and a result of {"a":1} this gives {"id":3,"reply":"{\"a\":1}"}. The page has to parse
// the inner text itself, and the outer message stays valid JSON whatever the reply holds.
std::string reply_message(std::uint64_t id, const BridgeReply& reply) {
  std::string out = "{\"id\":" + id_text(id);
  out += reply.ok ? ",\"reply\":" : ",\"error\":";
  out += quote_js_string(reply.json);
  out += '}';
  return out;
}

std::string event_message(std::string_view name, std::string_view payloadJson) {
  std::string out = "{\"event\":";
  out += quote_js_string(name);
  out += ",\"payload\":";
  out += quote_js_string(payloadJson);
  out += '}';
  return out;
}

}  // namespace kelvora::shell
