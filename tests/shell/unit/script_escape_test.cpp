/*
 * Checks the text that carries data from the program into the page as JavaScript. quote_js_string
 * must turn any bytes into a printable ASCII literal that a strict JSON parser also accepts, and
 * event_script puts two such literals into a call to the page's receiver. The tests compare exact
 * output, parse literals back, and take a finished script apart again.
 */
#include "shell/core/script_escape.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <random>
#include <string>

namespace kelvora::shell {
namespace {

// What a strict JSON parser reads back from a quoted literal.
std::string parse_json_string(const std::string& literal) {
  simdjson::dom::parser parser;
  std::string_view value;
  auto error = parser.parse(simdjson::padded_string(literal)).get(value);
  EXPECT_EQ(error, simdjson::SUCCESS) << literal;
  // The view points at memory tied to the parser, which is destroyed on return, so the text is
  // copied out.
  return std::string(value);
}

// Accepts 0x20 to 0x7E only, so control characters, DEL and all bytes of multi-byte UTF-8 count as
// failures.
bool plain_ascii(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

TEST(QuoteJsString, EscapesEverythingThatCouldBreakOutOrDecodeWrongly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(back\slash)", R"("back\\slash")"},
      {"line\nbreak\r\t", R"("line\nbreak\r\t")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"\x1f\x7f", R"("\u001f\u007f")"},
      {"</script><!--", R"("\u003c/script\u003e\u003c!--")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"中文", R"("\u4e2d\u6587")"},
      {"🎮", R"("\ud83c\udfae")"},
      {"\xff", R"("\ufffd")"},
      {"\xc3", R"("\ufffd")"},                      // cut-off sequence
      {"\xe0\x80\x80", R"("\ufffd\ufffd\ufffd")"},  // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // lone surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(quote_js_string(c.in), c.out) << c.in;
}

TEST(QuoteJsString, RoundTripsThroughAStrictJsonParser) {
  // Valid UTF-8 text of every shape comes back byte for byte.
  const std::string samples[] = {
      R"({"done":3,"total":30,"name":"空洞骑士 \"Hollow\" Knight\\"})",
      "tab\there\nnew\u2028line\u2029para",
      "控制字符\x01\x02\x1b结束",
      "emoji 🎮🕹️ and ümlauts",
  };
  for (const auto& s : samples) {
    std::string quoted = quote_js_string(s);
    EXPECT_TRUE(plain_ascii(quoted)) << quoted;
    EXPECT_EQ(parse_json_string(quoted), s);
  }
  // Random bytes never produce a literal that fails to parse or leaves ASCII.
  std::mt19937 rng(7);
  // The generator's seed is fixed, so a failing round can be repeated. Lengths run from 0 to 39
  // and include the empty string.
  for (int round = 0; round < 500; ++round) {
    std::string bytes(rng() % 40, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng() % 256);
    std::string quoted = quote_js_string(bytes);
    ASSERT_TRUE(plain_ascii(quoted)) << quoted;
    // The result is dropped because invalid bytes come back as replacement characters and would
    // not match the input; the check that counts is the one inside the helper.
    parse_json_string(quoted);
  }
}

TEST(EventScript, CallsTheReceiverOnlyWhenInstalledWithBothArgumentsQuoted) {
  // Holds quotes and a closing parenthesis, so a payload inserted without escaping would end the
  // call early.
  std::string payload = R"({"name":"x\"); alert(1); (\"","done":1})";
  std::string script = event_script("enrich-progress", payload);
  EXPECT_EQ(
      script.rfind("typeof window.__kelvoraEvent === \"function\" && window.__kelvoraEvent(", 0),
      0u);
  // The search text is 15 characters long. Its parenthesis makes it skip the earlier typeof
  // mention of the same name, so args starts at the first literal.
  std::string args = script.substr(script.find("__kelvoraEvent(") + 15);
  ASSERT_TRUE(args.ends_with(");"));
  args.resize(args.size() - 2);
  // The argument list is exactly two string literals; the payload cannot end the call.
  std::size_t comma = args.find("\", \"");
  ASSERT_NE(comma, std::string::npos);
  // The match begins at the closing quote of the first literal. The event name has 15 characters,
  // so that quote is at 16, the first literal takes 17 characters, and the second starts at 16 + 3
  // = 19.
  std::string first = args.substr(0, comma + 1);
  std::string second = args.substr(comma + 3);
  EXPECT_EQ(parse_json_string(first), "enrich-progress");
  EXPECT_EQ(parse_json_string(second), payload);
}

}  // namespace
}  // namespace kelvora::shell
