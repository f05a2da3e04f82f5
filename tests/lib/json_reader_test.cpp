/*
 * Exercises the JSON reader through both of its entry points: parse<T>, which relies on a
 * read_json overload for T, and read_document, which hands a ValueReader to a callback. Inner and
 * Outer declare their members inside an object callback, so one document covers scalars, vectors,
 * maps and nested records. Failures come back as values whose messages are mostly compared word
 * for word. Later tests cover custom field callbacks, bare scalars, the nesting limit and a padded
 * buffer.
 */
#include "lib/json_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::json {
namespace {

struct Inner {
  std::uint32_t appId = 0;
  std::optional<std::string> note;
  std::vector<std::int64_t> times;
};

struct Outer {
  std::string name;
  // Starts at a value that neither the document nor the fallback supplies, so seeing "violet"
  // later shows that the reader wrote it.
  std::string accent = "unset";
  double price = 0;
  std::uint64_t big = 0;
  bool flag = false;
  std::vector<Inner> items;
  std::map<std::string, std::uint32_t> counts;
  std::optional<Inner> extra;
};

void read_json(ValueReader& v, Inner& out) {
  // Clears anything left from an earlier read, so members absent from the document end at their
  // defaults.
  out = Inner{};
  v.object([&](ObjectReader& o) {
    o.required("appId", out.appId);
    o.optional("note", out.note);
    o.optional("times", out.times);
  });
}

void read_json(ValueReader& v, Outer& out) {
  out = Outer{};
  v.object([&](ObjectReader& o) {
    o.required("name", out.name);
    o.optional("accent", out.accent, "violet");
    o.required("price", out.price);
    o.optional("big", out.big);
    o.optional("flag", out.flag);
    o.optional("items", out.items);
    o.optional("counts", out.counts);
    o.optional("extra", out.extra);
  });
}

TEST(JsonReader, ReadsNestedRecords) {
  auto r = parse<Outer>(R"( {
    "name": "a\u00e9\"中",
    "price": 12,
    "big": 18446744073709551615,
    "unknown": {"deep": [1, 2.5, "x", null, true, {"k": []}]},
    "items": [{"appId": 570, "times": [-1, 9223372036854775807]}, {"appId": 4294967295, "note": null}],
    "counts": {"570": 3, "+42": 0},
    "extra": {"appId": 1, "note": "n"}
  }
  )");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "a\xC3\xA9\"中");
  EXPECT_EQ(r->accent, "violet");  // fallback for a missing key
  EXPECT_EQ(r->price, 12.0);       // an integer is a fine f64
  EXPECT_EQ(r->big, 18446744073709551615ull);
  ASSERT_EQ(r->items.size(), 2u);
  EXPECT_EQ(r->items[0].appId, 570u);
  EXPECT_EQ(r->items[0].times, (std::vector<std::int64_t>{-1, 9223372036854775807}));
  EXPECT_EQ(r->items[1].appId, 4294967295u);
  // An explicit null is accepted for an optional member and leaves it empty; for a plain double
  // such as price it is a type error.
  EXPECT_FALSE(r->items[1].note.has_value());
  // Map keys stay text and are not parsed as numbers: "+42" keeps its sign.
  EXPECT_EQ(r->counts, (std::map<std::string, std::uint32_t>{{"570", 3}, {"+42", 0}}));
  ASSERT_TRUE(r->extra.has_value());
  EXPECT_EQ(r->extra->note, "n");
}

TEST(JsonReader, EscapedKeysMatchTheirText) {
  auto r = parse<Inner>(R"({"app\u0049d": 7})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->appId, 7u);
  auto dup = parse<Inner>(R"({"appId": 7, "app\u0049d": 8})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `appId` at `appId`");
}

struct ErrorCase {
  const char* doc;
  const char* message;
};

TEST(JsonReader, FailuresNameTheFieldAndTheReason) {
  // An integer out of range is an "invalid value", as 4294967296 is one past the u32 maximum,
  // while 1.0 or "570" for a u32 is an "invalid type". Paths count elements from zero, so a fault
  // in the second item reads items[1].appId. A missing field is reported at the object that lacks
  // it. The counts key 5 recurs after 3 and 7, so comparing neighbouring keys alone would not
  // catch it.
  const ErrorCase cases[] = {
      {R"({"price": 1})", "missing field `name`"},
      {R"({"name": 5, "price": 1})", "invalid type: integer `5`, expected a string at `name`"},
      {R"({"name": "n", "price": "x"})", "invalid type: string \"x\", expected f64 at `price`"},
      {R"({"name": "n", "price": null})", "invalid type: null, expected f64 at `price`"},
      {R"({"name": "n", "price": 1, "flag": 1})",
       "invalid type: integer `1`, expected a boolean at `flag`"},
      {R"({"name": "n", "price": 1, "big": -1})",
       "invalid value: integer `-1`, expected u64 at `big`"},
      {R"({"name": "n", "price": 1, "big": 18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64 at `big`"},
      {R"({"name": "n", "price": 1, "items": [{"appId": -1}]})",
       "invalid value: integer `-1`, expected u32 at `items[0].appId`"},
      {R"({"name": "n", "price": 1, "items": [{"appId": 1}, {"appId": 4294967296}]})",
       "invalid value: integer `4294967296`, expected u32 at `items[1].appId`"},
      {R"({"name": "n", "price": 1, "items": [{"appId": 1.0}]})",
       "invalid type: floating point `1.0`, expected u32 at `items[0].appId`"},
      {R"({"name": "n", "price": 1, "items": [{"appId": "570"}]})",
       "invalid type: string \"570\", expected u32 at `items[0].appId`"},
      {R"({"name": "n", "price": 1, "items": [{"appId": 1, "times": [9223372036854775808]}]})",
       "invalid value: integer `9223372036854775808`, expected i64 at `items[0].times[0]`"},
      {R"({"name": "n", "price": 1, "items": {}})",
       "invalid type: object, expected an array at `items`"},
      {R"({"name": "n", "price": 1, "items": [{}]})", "missing field `appId` at `items[0]`"},
      {R"({"name": "n", "price": 1, "name": "m"})", "duplicate field `name` at `name`"},
      {R"({"name": "n", "price": 1, "zz": 1, "zz": 2})", "duplicate field `zz`"},
      {R"({"name": "n", "price": 1, "counts": {"1": 1, "1": 2}})",
       "duplicate field `1` at `counts`"},
      {R"({"name": "n", "price": 1, "counts": {"5": 1, "3": 1, "7": 1, "5": 2}})",
       "duplicate field `5` at `counts`"},
      {R"({"name": "n", "price": 1, "x": {"a": 1, "a": 1}})", "duplicate field `a` at `x`"},
      {R"({"name": "n", "price": 1} {})", "trailing characters"},
      {R"({"name": "n", "price": 1} x)", "trailing characters"},
      {R"([])", "invalid type: array, expected an object"},
      {R"("text")", "invalid type: string \"text\", expected an object"},
  };
  for (const auto& c : cases) {
    auto r = parse<Outer>(c.doc);
    // Stops on an unexpected success, because the next line needs an error to read.
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error().message, c.message) << c.doc;
  }
}

TEST(JsonReader, BrokenJsonIsRejectedEvenInsideIgnoredKeys) {
  // Outer does not declare "other", yet a stray comma, a misspelt literal or a bad escape inside
  // it must still fail the parse, so skipping has to check syntax and not merely match brackets.
  const char* docs[] = {
      "",
      "   ",
      "{",
      R"({"name": "n", "price": 1)",
      R"({"name": "n", "price": 1,})",
      R"({"name": "n", "price": 01})",
      R"({"name": "n", "price": 1, "other": [1, 2,]})",
      R"({"name": "n", "price": 1, "other": tru})",
      R"({"name": "n", "price": 1, "other": nul})",
      R"({"name": "n", "price": 1, "other": "\x"})",
      R"({"name": "n", "price": 1, "other": 1.})",
      R"({"name": "n" "price": 1})",
  };
  for (const char* d : docs) {
    auto r = parse<Outer>(d);
    EXPECT_FALSE(r) << "accepted: " << d;
  }
}

TEST(JsonReader, RejectsInvalidUtf8) {
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is an ordinary parenthesis and not a
  // continuation byte.
  auto r = parse<Outer>(std::string("{\"name\": \"\xC3\x28\", \"price\": 1}"));
  ASSERT_FALSE(r);
}

TEST(JsonReader, DenyUnknownAndCustomFields) {
  struct Args {
    std::uint32_t appId = 0;
    std::string tag;
  };
  auto read = [](std::string_view text) {
    Args a;
    auto r = read_document(text, [&](ValueReader& v) {
      v.object([&](ObjectReader& o) {
        // Turns a member that the calls below do not name into an error, where Outer would skip
        // it.
        o.deny_unknown();
        o.required("appId", a.appId);
        o.field("tag", false, [&](ValueReader& t) {
          // Looking at the kind does not consume the value, so the matching read can still follow:
          // 17 becomes "17", and a string is taken as it is.
          if (t.kind() == Kind::Number) {
            a.tag = std::to_string(t.read_u32());
          } else {
            a.tag = t.read_string();
          }
          // The callback gives only the reason; the reader adds the path, so the caller sees " at
          // `tag`" after it.
          if (a.tag.empty()) t.fail("标签不能为空");
        });
      });
    });
    return std::make_pair(r, a);
  };
  auto [ok, a] = read(R"({"appId": 3, "tag": 17})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(a.tag, "17");
  EXPECT_EQ(read(R"({"appId": 3, "x": 1})").first.error().message, "unknown field `x`");
  EXPECT_EQ(read(R"({"appId": 3, "tag": ""})").first.error().message, "标签不能为空 at `tag`");
}

TEST(JsonReader, ScalarDocuments) {
  EXPECT_EQ(parse<std::uint32_t>(" 42 ").value(), 42u);
  EXPECT_EQ(parse<std::string>(R"("x")").value(), "x");
  // One value must use up the document: a second number or a stray bracket after 42 is refused.
  EXPECT_FALSE(parse<std::uint32_t>("42 43"));
  EXPECT_FALSE(parse<std::uint32_t>("42]"));
  // The root has no path, so the message ends without an "at" part.
  EXPECT_EQ(parse<std::uint32_t>("-1").error().message,
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(parse<std::optional<std::int32_t>>("null").value(), std::nullopt);
  EXPECT_EQ(parse<std::int32_t>("2147483648").error().message,
            "invalid value: integer `2147483648`, expected i32");
}

// A value decoded to any depth: arrays of arrays, read through the typed path.
struct Tree {
  std::vector<Tree> kids;
};
// Recurses through the vector overload, which comes back here for each element until an empty
// array ends the descent.
void read_json(ValueReader& v, Tree& t) {
  read_json(v, t.kids);
}

// The nesting cap holds the same on every path: decoded arrays, decoded objects and maps,
// and values skipped as unknown members; kMaxDepth levels read, one more is refused with
// the error text simdjson itself uses.
TEST(JsonReader, NestingCapOnEveryPath) {
  const auto arrays = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // Yields n + 1 levels, because the innermost {} counts too: maps(2) is {"k":{"k":{}}}, three
  // objects deep.
  const auto maps = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += R"({"k":)";
    return s + "{}" + std::string(n, '}');
  };
  // Drops the parsed value and keeps only success or the error, so rows that parse different types
  // share one signature.
  const auto status = [](auto r) -> std::expected<void, ReadError> {
    if (r) return {};
    return std::unexpected(r.error());
  };
  // levels is the depth of the whole document, so each row subtracts what its wrapper adds.
  struct Row {
    const char* path;
    std::function<std::expected<void, ReadError>(std::size_t levels)> read;
  };
  const std::vector<Row> rows = {
      {"decoded arrays", [&](std::size_t n) { return status(parse<Tree>(arrays(n))); }},
      {"skipped arrays",
       [&](std::size_t n) {
         return status(parse<Outer>(R"({"name":"n","price":1,"u":)" + arrays(n - 1) + "}"));
       }},
      {"skipped objects",
       [&](std::size_t n) {
         // The enclosing object is one level and maps(n - 2) makes n - 1 more, which totals n.
         return status(parse<Outer>(R"({"name":"n","price":1,"u":)" + maps(n - 2) + "}"));
       }},
      {"decoded maps",
       [&](std::size_t n) {
         // A map of maps of ... of empty maps, read with entries().
         std::function<void(ValueReader&)> walk = [&](ValueReader& v) {
           v.entries([&](std::string_view, ValueReader& e) { walk(e); });
         };
         return read_document(maps(n - 1), [&](ValueReader& v) { walk(v); });
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto deepest = row.read(kMaxDepth);
    EXPECT_TRUE(deepest) << deepest.error().message.substr(0, 200);
    auto over = row.read(kMaxDepth + 1);
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().message.starts_with("recursion limit exceeded at `"))
        << over.error().message.substr(0, 200);
    // The path of so deep a value is cut short rather than spelled out level by level.
    EXPECT_LT(over.error().message.size(), 300u);
    // This far beyond the cap, the reader must return an error instead of recursing until the
    // stack runs out.
    auto hostile = row.read(100'000);
    EXPECT_FALSE(hostile);
  }
}

TEST(JsonReader, InPlaceBufferNeedsPadding) {
  std::string text = R"({"name": "in place", "price": 2.5})";
  // simdjson may read past the end of its input, so the capacity is raised to leave kPadding spare
  // bytes behind the text while its size stays the same.
  text.reserve(text.size() + kPadding);
  Outer out;
  auto r = read_document(text, [&](ValueReader& v) { read_json(v, out); });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(out.name, "in place");
  EXPECT_EQ(out.price, 2.5);
}

}  // namespace
}  // namespace kelvora::json
