/*
 * Pins down how the page's JSON messages are taken apart and how replies and events are put
 * together. The first three tests feed fixed texts to the decoders and compare the resulting
 * fields; bad input shows up as a missing optional, a flag or empty strings. The last test goes
 * the other way: it builds messages, parses them again through decode into a Decoded, and compares
 * the texts with what went in.
 */
#include "shell/core/web_message.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <optional>
#include <string>

namespace kelvora::shell {
namespace {

TEST(WebMessage, TakesApartOnlyAnswerableEnvelopes) {
  struct Case {
    std::string json;
    std::optional<std::uint64_t> id;  // nothing: the message is dropped
    std::string channel;
    std::string body;
  };
  // The accepted rows show that member order is free, that a missing body becomes null and that
  // 3.0 counts as id 3. 9007199254740992 is 2^53, up to which a double holds every whole number.
  // Negative, fractional, huge and non-numeric ids are refused, and so are a missing channel, an
  // outer array or string, trailing text, a cut-off object and empty input.
  const Case cases[] = {
      {R"({"id":1,"channel":"kelvora","body":{"cmd":"get_bootstrap","args":{"rows":true}}})", 1,
       "kelvora", R"({"cmd":"get_bootstrap","args":{"rows":true}})"},
      {R"({"body":{"op":"close"},"channel":"kelvoraWindow","id":42})", 42, "kelvoraWindow",
       R"({"op":"close"})"},
      {R"({"id":7,"channel":"kelvora"})", 7, "kelvora", "null"},
      {R"( {"id":3.0,"channel":"x","body":[1,2]} )", 3, "x", "[1,2]"},
      {R"({"id":9007199254740992,"channel":"kelvora","body":"s"})", 9007199254740992u, "kelvora",
       R"("s")"},
      {R"({"id":-1,"channel":"kelvora"})", std::nullopt, "", ""},
      {R"({"id":1.5,"channel":"kelvora"})", std::nullopt, "", ""},
      {R"({"id":"1","channel":"kelvora"})", std::nullopt, "", ""},
      {R"({"id":null,"channel":"kelvora"})", std::nullopt, "", ""},
      {R"({"id":1e300,"channel":"kelvora"})", std::nullopt, "", ""},
      {R"({"channel":"kelvora","body":{}})", std::nullopt, "", ""},
      {R"({"id":1,"body":{}})", std::nullopt, "", ""},
      {R"({"id":1,"channel":2})", std::nullopt, "", ""},
      {R"([{"id":1,"channel":"kelvora"}])", std::nullopt, "", ""},
      {R"("{\"id\":1,\"channel\":\"kelvora\"}")", std::nullopt, "", ""},
      {R"({"id":1,"channel":"kelvora"} {})", std::nullopt, "", ""},
      {R"({"id":1,"channel":"kelvora")", std::nullopt, "", ""},
      {"", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const auto message = decode_web_message(c.json);
    // ASSERT leaves the test when only one side has a value, so past the continue both message and
    // c.id can be dereferenced.
    ASSERT_EQ(message.has_value(), c.id.has_value()) << c.json;
    if (!message) continue;
    EXPECT_EQ(message->id, *c.id) << c.json;
    EXPECT_EQ(message->channel, c.channel) << c.json;
    // The body is compared as JSON text, so a string body keeps its quotes.
    EXPECT_EQ(message->bodyJson, c.body) << c.json;
  }
}

// The same rules as WebKit's glue, which reads the page's object directly.
TEST(WebMessage, CommandBodiesFollowWebKitsRules) {
  struct Case {
    std::string body;
    std::optional<std::string> cmd;
    std::optional<std::string> args;
    bool malformed;
  };
  const Case cases[] = {
      {R"({"cmd":"sync_library","args":{"appIds":[1,"二"],"x":{"y":null}}})", "sync_library",
       R"({"appIds":[1,"二"],"x":{"y":null}})", false},
      {R"({"cmd":"get_bootstrap"})", "get_bootstrap", std::nullopt, false},
      {R"({"cmd":"get_bootstrap","args":null})", "get_bootstrap", std::nullopt, false},
      {R"({"args":{},"cmd":"a\u0062c"})", "abc", "{}", false},
      {R"({"cmd":"save_settings","args":[1]})", "save_settings", std::nullopt, true},
      {R"({"cmd":"save_settings","args":"{}"})", "save_settings", std::nullopt, true},
      {R"({"cmd":"save_settings","args":0})", "save_settings", std::nullopt, true},
      {R"({"cmd":3,"args":{}})", std::nullopt, "{}", false},
      {R"({"args":{}})", std::nullopt, "{}", false},
      {R"([{"cmd":"get_bootstrap"}])", std::nullopt, std::nullopt, true},
      {R"("get_bootstrap")", std::nullopt, std::nullopt, true},
      {"null", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const BridgeMessage m = decode_command_body(c.body);
    EXPECT_EQ(m.cmd, c.cmd) << c.body;
    EXPECT_EQ(m.argsJson, c.args) << c.body;
    EXPECT_EQ(m.malformed, c.malformed) << c.body;
  }
}

TEST(WebMessage, WindowBodiesKeepOnlyStringMembers) {
  const WindowOpBody save =
      decode_window_body(R"({"op":"saveDialog","defaultName":"吃灰排行-2026.csv"})");
  EXPECT_EQ(save.op, "saveDialog");
  EXPECT_EQ(save.defaultName, "吃灰排行-2026.csv");
  // A member of another type reads like a missing one, so the number and the array both end as
  // empty strings.
  const WindowOpBody odd = decode_window_body(R"({"op":5,"defaultName":["a"]})");
  EXPECT_EQ(odd.op, "");
  EXPECT_EQ(odd.defaultName, "");
  EXPECT_EQ(decode_window_body(R"("minimize")").op, "");
  EXPECT_EQ(decode_window_body("null").op, "");
}

// simdjson's objects point into memory their parser owns, so the two live together, and object is
// valid only until parser parses again or is destroyed.
struct Decoded {
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  // The view also points into the parser's memory. A missing or non-string member fails the test
  // and gives an empty view.
  std::string_view text(const char* key) {
    std::string_view out;
    EXPECT_EQ(object[key].get(out), simdjson::SUCCESS) << key;
    return out;
  }
};

// What the page's JSON.parse sees, read with a strict parser.
void decode(const std::string& message, Decoded& out) {
  // Only printable ASCII may appear, so Chinese text and line breaks have to arrive as escapes. A
  // failed ASSERT returns from decode alone; the calling test goes on.
  for (unsigned char c : message) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << message;
  ASSERT_EQ(out.parser.parse(simdjson::padded_string(message)).get(out.object), simdjson::SUCCESS)
      << message;
}

TEST(WebMessage, RepliesAndEventsCarryTheirTextsExactly) {
  const std::string result = R"({"name":"吃灰\u2028 </script> \"x\"","n":[1.5,null]})";
  const std::string tricky = "line\nsep\u2028para\u2029 \"q\" \\ 🎮 <b>";

  Decoded ok;
  decode(reply_message(12, BridgeReply::success(result)), ok);
  EXPECT_EQ(std::uint64_t(ok.object["id"]), 12u);
  EXPECT_EQ(ok.text("reply"), result);
  EXPECT_EQ(ok.object["error"].error(), simdjson::NO_SUCH_FIELD);

  Decoded failed;
  const std::string appError = R"({"code":"NOT_FOUND","message":"未找到该游戏。"})";
  decode(reply_message(9007199254740992u, BridgeReply::failure(appError)), failed);
  EXPECT_EQ(std::uint64_t(failed.object["id"]), 9007199254740992u);
  EXPECT_EQ(failed.text("error"), appError);
  EXPECT_EQ(failed.object["reply"].error(), simdjson::NO_SUCH_FIELD);

  Decoded plain;
  // plain_failure turns bare text into a JSON string first, so the text appears only after a
  // second parse of the error member.
  decode(reply_message(1, BridgeReply::plain_failure(tricky)), plain);
  std::string_view inner;
  simdjson::dom::parser again;
  ASSERT_EQ(again.parse(simdjson::padded_string(plain.text("error"))).get(inner),
            simdjson::SUCCESS);
  EXPECT_EQ(inner, tricky);

  Decoded event;
  decode(event_message("enrich-progress", tricky), event);
  EXPECT_EQ(event.text("event"), "enrich-progress");
  EXPECT_EQ(event.text("payload"), tricky);
  EXPECT_EQ(event.object["id"].error(), simdjson::NO_SUCH_FIELD);
}

}  // namespace
}  // namespace kelvora::shell
