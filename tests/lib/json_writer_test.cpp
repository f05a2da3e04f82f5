/*
 * Checks the JSON text the writer produces, both through the free append functions for single
 * doubles and strings and through a JsonWriter that builds whole documents. Expected text is
 * spelled out in full where it is short. For random doubles and very deep nesting the output goes
 * back through the JSON reader instead. One sample document is written in both layouts, so the two
 * expectations differ only in white space.
 */
#include "lib/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "lib/json_reader.hpp"

namespace kelvora {
namespace {

std::string dbl(double d) {
  std::string s;
  append_json_double(s, d);
  return s;
}

TEST(JsonWriter, DoublesAreShortestAndKeepAFraction) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {298.0, "298.0"},
      {0.1, "0.1"},
      {1.23, "1.23"},
      {-0.0, "-0.0"},
      {-15.5, "-15.5"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-07"},
      {100.49999999999999, "100.49999999999999"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  // The comparison is on text, so it tells -0.0 from 0.0, which compare equal as numbers. NaN and
  // both infinities have no JSON form and must come out as null.
  for (const auto& c : cases) EXPECT_EQ(dbl(c.value), c.text) << c.value;
}

TEST(JsonWriter, DoublesReadBackExactly) {
  // The fixed seed gives the same engine sequence on every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-1e6, 1e6);
  for (int i = 0; i < 2000; ++i) {
    // Odd rounds use the raw random value, with many digits; even rounds keep two decimals, so
    // 1234.567 becomes 1234.57 and exercises short output.
    const double d = i % 2 ? dist(rng) : std::round(dist(rng) * 100) / 100;
    auto back = json::parse<double>(dbl(d));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, d) << dbl(d);
  }
}

TEST(JsonWriter, StringsAreEscaped) {
  std::string s;
  append_json_string(s, std::string("a\"b\\c\n\r\t\b\f\x01\x1f\x7f 中文"));
  EXPECT_EQ(s, "\"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f\x7f 中文\"");
}

TEST(JsonWriter, IntegersCoverTheirWholeRange) {
  JsonWriter w;
  w.begin_array();
  w.value(std::numeric_limits<std::uint32_t>::max());
  w.value(std::numeric_limits<std::int64_t>::min());
  w.value(std::numeric_limits<std::uint64_t>::max());
  w.value(std::int32_t{-7});
  w.end_array();
  EXPECT_EQ(w.str(), "[4294967295,-9223372036854775808,18446744073709551615,-7]");
}

// Mixes empty and filled containers, an object inside an array, and null written both directly and
// from an empty optional, so separators and indentation are tested at each change of level.
void write_sample(JsonWriter& w) {
  w.begin_object();
  w.member("version", std::uint32_t{1});
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.key("list");
  w.begin_array();
  w.value("a");
  w.begin_object();
  w.member("x", 1.5);
  w.key("none");
  w.null();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.member("opt", std::optional<double>{});
  w.member("flag", true);
  w.end_object();
}

TEST(JsonWriter, IndentedLayoutMatchesTwoSpaceStyle) {
  JsonWriter w(JsonWriter::Layout::Indented);
  write_sample(w);
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"version\": 1,\n"
            "  \"empty\": {},\n"
            "  \"list\": [\n"
            "    \"a\",\n"
            "    {\n"
            "      \"x\": 1.5,\n"
            "      \"none\": null\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"opt\": null,\n"
            "  \"flag\": true\n"
            "}");
}

TEST(JsonWriter, CompactLayoutHasNoWhiteSpace) {
  JsonWriter w;
  write_sample(w);
  EXPECT_EQ(
      w.str(),
      R"({"version":1,"empty":{},"list":["a",{"x":1.5,"none":null},[]],"opt":null,"flag":true})");
}

TEST(JsonWriter, DeepNestingIndentsPastThePrebuiltSpaces) {
  JsonWriter w(JsonWriter::Layout::Indented);
  for (int i = 0; i < 40; ++i) w.begin_array();
  w.value(std::uint32_t{1});
  for (int i = 0; i < 40; ++i) w.end_array();
  const std::string& s = w.str();
  // Forty open arrays at two spaces each put the value behind 80 spaces. The newlines on both
  // sides make the match exact, so 79 or 81 spaces would fail.
  EXPECT_NE(s.find("\n" + std::string(80, ' ') + "1\n"), std::string::npos);
  EXPECT_TRUE(json::read_document(s, [](json::ValueReader& v) { v.skip(); }));
}

}  // namespace
}  // namespace kelvora
