/*
 * Builds a complete store in memory from a few size and share figures, without reading a clock or
 * a file. One generator with a fixed seed runs through the whole build, and each game takes its
 * draws from it in turn, so the order of the draws is part of the result: adding or moving one
 * changes the values drawn after it. Timestamps are offsets from one constant instant. Metadata,
 * prices, overrides and history hang on the games through the key made from the AppID.
 */
#pragma once
// Synthetic libraries shared by the benchmarks: the same seed gives the same library, so
// figures from different benchmarks describe the same data.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store/normalize.hpp"
#include "store/records.hpp"

namespace kelvora::bench {

inline constexpr std::int64_t kNow = 1'760'000'000;

// The shares are chances from 0 to 1, drawn per game, not exact quotas: 0.8 with 1000 games gives
// about 800 entries. The name also serves as the benchmark's file name and its --only value.
struct LibraryShape {
  const char* name;
  std::size_t games;
  std::size_t historyPoints;
  double metadataShare;
  double priceShare;
  double overrideShare;
};

// words must not be empty: the upper bound is inclusive, and size() - 1 would wrap around to a
// huge index.
inline std::string pick(std::mt19937& rng, const std::vector<std::string>& words) {
  return words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
}

inline PersistedStore make_library(const LibraryShape& shape) {
  std::mt19937 rng(42);
  const std::vector<std::string> genres = {"动作", "冒险", "角色扮演", "策略", "模拟",
                                           "独立", "休闲", "体育",     "竞速", "大型多人在线"};
  const std::vector<std::string> categories = {
      "单人",           "多人",     "合作",       "在线合作", "Steam 成就", "Steam 集换式卡牌",
      "完全支持控制器", "Steam 云", "应用内购买", "家庭共享", "远程畅玩",   "Steam 排行榜"};
  const std::vector<std::string> studios = {
      "Valve",          "FromSoftware", "Supergiant Games", "米哈游", "Paradox Interactive",
      "CD PROJEKT RED", "Team Cherry",  "ConcernedApe"};
  const std::string description =
      "在这片被遗忘的大陆上，你将踏上一段充满未知的旅程：探索广阔的世界，结识形形色色的伙伴，"
      "面对强大的敌人，并在每一次选择中书写属于自己的故事。A sprawling adventure with "
      "crafting, exploration and a hand-drawn world.";

  PersistedStore s = fresh_store(kNow - 400 * 86400);
  s.settings.steamId = "76561198000000000";
  s.settings.apiKey = "0123456789ABCDEF0123456789ABCDEF";
  s.profile = PlayerProfile{"76561198000000000", "收藏家",
                            "https://avatars.steamstatic.com/abcdef_medium.jpg",
                            "https://steamcommunity.com/id/collector/"};
  s.sync = SyncMeta{kNow - 3600, static_cast<std::uint32_t>(shape.games), "steam-web-api", 1834};

  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::uint32_t> minutes(0, 20000);
  for (std::size_t i = 0; i < shape.games; ++i) {
    // Steps of ten from 10 keep the AppIDs distinct, so no emplace below meets a key that is
    // already there.
    const std::uint32_t appId = 10 + static_cast<std::uint32_t>(i) * 10;
    const std::string key = app_key(appId);
    StoredGame g;
    g.appId = appId;
    g.name = pick(rng, genres) + "之旅 " + std::to_string(i) + ": The Long Road";
    g.playtimeMinutes = unit(rng) < 0.3 ? 0 : minutes(rng);
    // The draw gives 0 to 400 minutes, capped by the total: with 120 minutes played and a draw of
    // 15000, 300 becomes 120. An unplayed game therefore gets 0 here.
    g.playtime2weeksMinutes = std::min<std::uint32_t>(g.playtimeMinutes, minutes(rng) / 50);
    g.lastPlayed = g.playtimeMinutes ? kNow - static_cast<std::int64_t>(minutes(rng)) * 500 : 0;
    g.firstSeenAt = kNow - 300 * 86400;
    s.games.push_back(g);

    if (unit(rng) < shape.metadataShare) {
      AppMetadata m;
      // A window that wraps around the list: game 8 takes genres 8, 9, 0 and 1. It is shorter than
      // the list, so no genre repeats within a game.
      for (int k = 0; k < 4; ++k) m.genres.push_back(genres[(i + k) % genres.size()]);
      for (int k = 0; k < 8; ++k) m.categories.push_back(categories[(i + k) % categories.size()]);
      m.shortDescription = description;
      m.releaseDate = "2022 年 2 月 25 日";
      m.developers = {pick(rng, studios)};
      m.publishers = {pick(rng, studios), pick(rng, studios) + " Publishing"};
      m.isFree = unit(rng) < 0.1;
      m.fetchedAt = kNow - 86400;
      s.metadata.emplace(key, std::move(m));
    }
    if (unit(rng) < shape.priceShare) {
      const double initial = std::round(unit(rng) * 40000.0) / 100.0;
      const std::uint32_t discount = unit(rng) < 0.3 ? 50 : 0;
      s.prices.emplace(key, PriceSnapshot{round_cents(initial * (100 - discount) / 100.0), initial,
                                          discount, "CNY", kNow - 86400});
    }
    if (unit(rng) < shape.overrideShare) {
      s.overrides.emplace(key, GameOverride{round_cents(unit(rng) * 300.0), "2023-06-21"});
    }
    std::vector<HistoryPoint> points;
    points.reserve(shape.historyPoints);
    std::uint32_t total = 0;
    // The total only accumulates, so playtime does not fall from one point to the next. Points run
    // oldest first, a day apart: with 60 of them the first lies 60 days less an hour before kNow
    // and the last 23 hours before it.
    for (std::size_t d = 0; d < shape.historyPoints; ++d) {
      total += minutes(rng) / 100;
      points.push_back(
          {kNow - static_cast<std::int64_t>(shape.historyPoints - d) * 86400 + 3600, total});
    }
    s.history.emplace(key, std::move(points));
  }
  return s;
}

/// The two non-empty libraries every benchmark measures.
inline constexpr LibraryShape kTypicalLibrary{"typical", 1000, 60, 0.8, 0.8, 0.1};
// Ten times the games and twice the points per game: 1,200,000 history points against 60,000.
inline constexpr LibraryShape kCollectorLibrary{"collector", 10000, 120, 1.0, 1.0, 0.2};

}  // namespace kelvora::bench
