#pragma once

// The built-in demo library: a fixed set of well-known games compiled into the program,
// with times given relative to the moment of loading. `load_demo` turns it into a
// complete store held only in memory and shows that store's view; the real store and
// the data file are never touched.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/bootstrap.hpp"
#include "commands/context.hpp"
#include "lib/app_error.hpp"
#include "store/records.hpp"

namespace kelvora {

struct AppState;

/// A store price of a demo game.
struct DemoPrice {
  double finalPrice = 0.0;
  double initialPrice = 0.0;
  std::uint32_t discountPercent = 0;
  std::string currency;

  bool operator==(const DemoPrice&) const = default;
};

/// One demo game; days and hours are relative to the moment of loading.
struct DemoGame {
  std::uint32_t appId = 0;
  std::string name;
  std::string localizedName;  // the store's Simplified Chinese name, when it has one
  double playtimeHours = 0.0;
  double weeksHours = 0.0;
  std::int64_t lastPlayedDaysAgo = 0;  // 0 or less: never played
  std::int64_t firstSeenDaysAgo = 0;
  std::optional<double> purchasePrice;
  std::optional<std::string> purchaseDate;
  std::optional<DemoPrice> currentPrice;
  std::vector<std::string> genres;
  std::vector<std::string> categories;
  std::string shortDescription;
  std::string releaseDate;
  std::vector<std::string> developers;
  std::vector<std::string> publishers;

  bool operator==(const DemoGame&) const = default;
};

/// The demo document.
struct DemoFile {
  PlayerProfile profile;
  std::vector<DemoGame> games;

  bool operator==(const DemoFile&) const = default;
};

/// Data path text shown while the page shows the demo.
inline constexpr std::string_view kDemoDataPath = "本地演示数据（未写入磁盘）";
/// Prefix of the carried text when the embedded document does not parse.
inline constexpr std::string_view kDemoParseFailure = "演示数据解析失败: ";

/// The embedded demo document, as compiled in.
std::string_view embedded_demo_text();

/// Strict reading of a demo document: required fields, defaults for the rest, no key
/// twice, nothing but white space after the root. The error is the reader's description.
std::expected<DemoFile, std::string> parse_demo(std::string_view text);

/// The demo store resolved against the one clock reading `now`, normalised. Pure.
PersistedStore resolve_demo(const DemoFile& demo, std::int64_t now);

/// parse_demo of `text` then resolve_demo; a parse failure is an IO_ERROR carrying
/// kDemoParseFailure + the reader's description.
Result<PersistedStore> build_demo_store(std::string_view text, std::int64_t now);
/// The same over the embedded document.
Result<PersistedStore> build_demo_store(std::int64_t now);

/// The `load_demo` command: the view of the demo store with demo mode on, no API key and
/// kDemoDataPath; `dataBytes` is still the size of the real data file. Takes no lock and
/// reads only the data file path and the version from the state.
Result<BootstrapPayload> load_demo(CommandContext& ctx);

}  // namespace kelvora
