#pragma once

// The title library: the categories and titles the engine can award. It ships inside the
// program (shared/titles.json, turned into a source file and checked at build time).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json_reader.hpp"
#include "lib/json_writer.hpp"

namespace kelvora {

struct TitleCategoryDef {
  std::string id;
  std::string label;
  std::string accent;  // "#RRGGBB"

  bool operator==(const TitleCategoryDef&) const = default;
};

struct TitleDef {
  std::string id;
  std::string category;
  std::string name;
  std::string description;
  std::uint32_t tier = 1;  // 1 = the category's main title

  bool operator==(const TitleDef&) const = default;
};

struct TitleLibraryFile {
  std::uint32_t version = 0;
  std::vector<TitleCategoryDef> categories;  // display order
  std::vector<TitleDef> titles;              // display order

  bool operator==(const TitleLibraryFile&) const = default;
};

/// Message the program stops with when the embedded library does not parse.
inline constexpr std::string_view kInvalidTitleLibraryMessage =
    "shared/titles.json 必须是合法的称号库 JSON";

/// Strict reading: every field required, no duplicate keys, unknown keys ignored,
/// nothing but white space after the root. No other checks (ids need not be unique).
std::expected<TitleLibraryFile, json::ReadError> parse_title_library(std::string_view text);

/// parse_title_library, or stops the program with kInvalidTitleLibraryMessage.
TitleLibraryFile parse_title_library_or_stop(std::string_view text);

/// The embedded shared/titles.json text.
std::string_view embedded_title_library_text();

/// The embedded library, parsed once on first use (thread-safe) and shared read-only.
const TitleLibraryFile& title_library();
/// A copy of the embedded library for callers that keep their own.
TitleLibraryFile load_title_library();

/// {"version":…,"categories":[{id,label,accent}…],"titles":[{id,category,name,description,tier}…]}
void write_json(JsonWriter& w, const TitleLibraryFile& library);

}  // namespace kelvora
