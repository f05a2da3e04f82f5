/*
 * Checks how playtime and game categories become a title report: an optional primary title,
 * secondary titles, category shares, the state of each library title and a summary text. Small
 * builders make games whose category and minutes are known, and compute_titles receives them with
 * a fixed time. Many tests sit on a boundary, such as eight games, an unplayed ratio of 0.45 or
 * 3600 minutes, and compare both sides.
 */
#include "titles/titles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvora {
namespace {

constexpr std::int64_t kNow = 1'760'000'000;

// A played or unplayed game that falls in exactly the category its name picks.
GameView game(const std::string& name, std::uint32_t minutes,
              std::vector<std::string> genres = {}) {
  GameView g;
  // Games from the builders all share this appId, so the expected totals hold only because games
  // are counted by entry and not by id.
  g.appId = 1;
  g.name = name;
  g.playtimeMinutes = minutes;
  g.genres = std::move(genres);
  return g;
}
GameView indie(std::uint32_t minutes) {
  return game("Little One", minutes, {"Indie"});
}
GameView unplayed() {
  return game("Never Started", 0);
}
GameView unclassified(std::uint32_t minutes) {
  return game("Plain", minutes);
}

// Takes the list by value, so the caller's games stay unchanged, and puts the unplayed ones last,
// which lets a test drop one with pop_back.
std::vector<GameView> with_unplayed(std::vector<GameView> games, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) games.push_back(unplayed());
  return games;
}

std::vector<std::string> secondary_names(const TitleReport& r) {
  std::vector<std::string> names;
  for (const auto& c : r.secondary) names.push_back(c.name);
  return names;
}

// Returns a reference into the report, so the report must outlive it, and the id must be in the
// library that was used.
const TitleStatus& status(const TitleReport& r, const std::string& id) {
  auto it = std::find_if(r.allTitles.begin(), r.allTitles.end(),
                         [&](const TitleStatus& s) { return s.id == id; });
  EXPECT_NE(it, r.allTitles.end()) << id;
  return *it;
}

TEST(ComputeTitles, EmptyLibrary) {
  const TitleReport r = compute_titles({}, kNow);
  EXPECT_FALSE(r.primary);
  EXPECT_TRUE(r.secondary.empty());
  EXPECT_TRUE(r.categories.empty());
  ASSERT_EQ(r.allTitles.size(), 28u);
  for (const auto& t : r.allTitles) {
    EXPECT_FALSE(t.unlocked) << t.id;
    EXPECT_FALSE(t.active) << t.id;
    EXPECT_EQ(t.minutes, 0u) << t.id;
    // Omnivore shows a share of 1.0 even while locked, so a share alone does not say that a title
    // was earned.
    EXPECT_EQ(t.share, t.category == "omnivore" ? 1.0 : 0.0) << t.id;
  }
  EXPECT_EQ(r.coverage, 0.0);
  EXPECT_EQ(r.zeroRatio, 0.0);
  EXPECT_EQ(r.zeroGames, 0u);
  EXPECT_EQ(r.playedGames, 0u);
  EXPECT_EQ(r.totalMinutes, 0u);
  EXPECT_EQ(r.summary, "同步你的 Steam 库后，这里会生成专属称号。所有分析都在本机完成。");
  EXPECT_EQ(r.generatedAt, kNow);
}

// Five of seven is 0.714, above the 0.45 that makes dust primary in a larger library, but that
// place needs eight games. Dust therefore lands in a secondary slot, with zero minutes and the
// unplayed ratio as its share.
TEST(ComputeTitles, SmallLibraryDustIsSecondaryOnly) {
  // Seven games, five never played: W ≈ 0.71.
  const auto r = compute_titles(with_unplayed({indie(100), indie(200)}, 5), kNow);
  ASSERT_TRUE(r.primary);
  EXPECT_EQ(r.primary->name, "像素流浪客");
  EXPECT_EQ(r.primary->minutes, 300u);
  EXPECT_EQ(r.primary->share, 1.0);
  ASSERT_EQ(r.secondary.size(), 1u);
  EXPECT_EQ(r.secondary[0].name, "库存保管员");  // W ≥ 0.65 picks tier 1
  EXPECT_EQ(r.secondary[0].minutes, 0u);
  EXPECT_EQ(r.secondary[0].share, 0.714);
  EXPECT_EQ(r.zeroRatio, 0.714);
  // Unlocking goes by category, so both dust titles are open; active marks only the one that was
  // picked.
  EXPECT_TRUE(status(r, "dust_wishlist_collector").unlocked);
  EXPECT_TRUE(status(r, "dust_inventory_keeper").active);
  EXPECT_FALSE(status(r, "dust_wishlist_collector").active);
  EXPECT_EQ(
      r.summary,
      "你的总游玩时长为 5 小时，独立小游戏在可识别品类中占 100%；同一款游戏可同时计入多个品类。"
      "另有 71% 的游戏还在库房吃灰，收藏家实锤。");

  // Four games, all unplayed: too few for any dust title.
  const auto four = compute_titles(with_unplayed({}, 4), kNow);
  EXPECT_FALSE(four.primary);
  EXPECT_TRUE(four.secondary.empty());
  EXPECT_FALSE(status(four, "dust_inventory_keeper").unlocked);
  EXPECT_EQ(four.summary, "已扫描 4 款游戏，但标签数据还不够。补全商店标签后，称号会更有灵魂。");
}

// The game count is all that changes: with seven the dust title stays secondary, with eight it
// becomes primary, and its share is the unplayed ratio 8 / 8 = 1.0.
TEST(ComputeTitles, SevenVersusEightUnplayedGames) {
  const auto seven = compute_titles(with_unplayed({}, 7), kNow);
  EXPECT_FALSE(seven.primary);
  EXPECT_EQ(secondary_names(seven), std::vector<std::string>{"库存保管员"});

  const auto eight = compute_titles(with_unplayed({}, 8), kNow);
  ASSERT_TRUE(eight.primary);
  EXPECT_EQ(eight.primary->id, "dust_inventory_keeper");
  EXPECT_EQ(eight.primary->minutes, 0u);
  EXPECT_EQ(eight.primary->share, 1.0);
  EXPECT_EQ(eight.primary->categoryLabel, "吃灰大户");
  EXPECT_EQ(eight.primary->accent, "#8C8C8C");
  EXPECT_TRUE(eight.secondary.empty());  // dust is used; no categories
  EXPECT_TRUE(eight.categories.empty());
  EXPECT_EQ(eight.summary, "已扫描 8 款游戏，但标签数据还不够。补全商店标签后，称号会更有灵魂。");
}

TEST(ComputeTitles, DustRatioBoundaries) {
  struct Case {
    std::size_t unplayed;  // of 20 games
    const char* primary;
    std::vector<std::string> secondary;
  };
  // The played games are twelve to twenty indie games of 1000 minutes each.
  const std::vector<Case> cases = {
      {3, "独立游戏淘金者", {}},                // 3 < 4 unplayed
      {4, "独立游戏淘金者", {"喜加一收藏家"}},  // W = 0.2
      {8, "独立游戏淘金者", {"喜加一收藏家"}},  // W = 0.4 < 0.45
      {9, "喜加一收藏家", {"独立游戏淘金者"}},  // W = 0.45: dust primary, tier 2
      {13, "库存保管员", {"独立游戏淘金者"}},   // W = 0.65: tier 1
  };
  // Three unplayed games leave 17 indie ones and thirteen leave 7, so indie keeps at least 7000
  // minutes, above its 3600 step, and has the same title in every row. Only the dust side moves.
  for (const auto& c : cases) {
    std::vector<GameView> games;
    for (std::size_t i = 0; i < 20 - c.unplayed; ++i) games.push_back(indie(1000));
    const auto r = compute_titles(with_unplayed(games, c.unplayed), kNow);
    ASSERT_TRUE(r.primary) << c.unplayed;
    EXPECT_EQ(r.primary->name, c.primary) << c.unplayed;
    EXPECT_EQ(secondary_names(r), c.secondary) << c.unplayed;
  }

  // W = 0.4: dust sentence with the unrounded ratio, share 0.4 on the card.
  std::vector<GameView> games;
  for (int i = 0; i < 12; ++i) games.push_back(indie(1000));
  const auto r = compute_titles(with_unplayed(games, 8), kNow);
  ASSERT_EQ(r.secondary.size(), 1u);
  EXPECT_EQ(r.secondary[0].share, 0.4);
  EXPECT_EQ(r.zeroGames, 8u);
  EXPECT_EQ(r.playedGames, 12u);
  EXPECT_EQ(
      r.summary,
      "你的总游玩时长为 200 小时，独立小游戏在可识别品类中占 100%；同一款游戏可同时计入多个品类。"
      "另有 40% 的游戏还在库房吃灰，收藏家实锤。");
}

TEST(ComputeTitles, OmnivoreAtItsBoundaries) {
  // Top 600 of 1667 minutes (share 0.36), three more categories at 0.18, eight games.
  const auto library = [](std::uint32_t top) {
    // The last played game takes up the rest, so the total stays 1667 for any top up to 767;
    // beyond that the unsigned subtraction would wrap. Five played and three unplayed games make
    // eight, and three unplayed are one short of a dust title.
    return with_unplayed({indie(top), game("Portal", 300), game("Outlast", 300),
                          game("Terraria", 300), unclassified(1667 - top - 900)},
                         3);
  };
  // 600 / 1667 is 0.35993, reported as 0.36, and 300 / 1667 is 0.17996, reported as 0.18. With 599
  // the top share is 0.35933, reported as 0.359, and the omnivore title is lost.
  const auto r = compute_titles(library(600), kNow);
  ASSERT_TRUE(r.primary);
  EXPECT_EQ(r.primary->name, "杂食全能玩家");
  EXPECT_EQ(r.primary->minutes, 0u);
  EXPECT_EQ(r.primary->share, 1.0);
  ASSERT_EQ(r.categories.size(), 4u);
  EXPECT_EQ(r.categories[0].share, 0.36);
  // The top category still gets a secondary slot; ties keep the library's order
  // (sandbox, horror, puzzle).
  EXPECT_EQ(secondary_names(r), (std::vector<std::string>{"像素流浪客", "方块造物主"}));
  EXPECT_TRUE(status(r, "omnivore_all_rounder").unlocked);
  EXPECT_TRUE(status(r, "omnivore_all_rounder").active);

  // 599 top minutes: no longer broad enough.
  const auto r599 = compute_titles(library(599), kNow);
  ASSERT_TRUE(r599.primary);
  EXPECT_EQ(r599.primary->name, "像素流浪客");
  EXPECT_FALSE(status(r599, "omnivore_all_rounder").unlocked);

  // The same spread in seven games never makes an omnivore.
  auto seven = library(600);
  seven.pop_back();
  // The game removed was an unplayed one, so minutes and shares are those of the first case and
  // only the game count differs.
  EXPECT_EQ(compute_titles(seven, kNow).primary->name, "像素流浪客");
}

TEST(ComputeTitles, TierThresholds) {
  const TitleLibraryFile& lib = title_library();
  struct Case {
    const char* category;
    double minutes;
    double w;
    const char* name;
  };
  // Rows sit on both sides of a step: galgame changes at 900 and 3600 minutes, indie at 3600, aaa
  // at 7200. The dust rows hold minutes at zero and vary the ratio around 0.65.
  const Case cases[] = {
      {"indie", 3599, 0, "像素流浪客"},      {"indie", 3600, 0, "独立游戏淘金者"},
      {"farming", 3599, 0, "牧场打工人"},    {"soulslike", 3600, 0, "受苦先锋"},
      {"galgame", 899, 0, "视觉小说收藏家"}, {"galgame", 900, 0, "文字恋爱推土机"},
      {"galgame", 3600, 0, "黄油鉴赏大师"},  {"aaa", 7199, 0, "好莱坞式玩家"},
      {"aaa", 7200, 0, "3A 氪金体验官"},     {"dust", 0, 0.649, "喜加一收藏家"},
      {"dust", 0, 0.65, "库存保管员"},       {"sandbox", 1, 0, "方块造物主"},
      {"short", 999999, 0, "快餐品鉴师"},
  };
  for (const auto& c : cases) {
    const TitleDef* t = pick_title(lib, c.category, c.minutes, c.w);
    ASSERT_NE(t, nullptr) << c.category;
    EXPECT_EQ(t->name, c.name) << c.category << " " << c.minutes;
  }
  // An unknown category gives null and not a fallback title, so a caller has to check.
  EXPECT_EQ(pick_title(lib, "no_such_category", 100, 0), nullptr);

  // Through the report: an indie total of 3599 vs 3600 minutes.
  EXPECT_EQ(compute_titles({indie(3599)}, kNow).primary->name, "像素流浪客");
  EXPECT_EQ(compute_titles({indie(3600)}, kNow).primary->name, "独立游戏淘金者");
}

// Six games of 240 minutes make 1440, which is 24 hours and an average of 240, still short enough
// for the trait. Indie holds 240 of the 1440, so 0.167, shown as 17%.
TEST(ComputeTitles, ShortPlayFillsAFreeSlot) {
  std::vector<GameView> games = {indie(240)};
  for (int i = 0; i < 5; ++i) games.push_back(unclassified(240));
  const auto r = compute_titles(games, kNow);
  ASSERT_TRUE(r.primary);
  EXPECT_EQ(r.primary->name, "像素流浪客");
  ASSERT_EQ(r.secondary.size(), 1u);
  EXPECT_EQ(r.secondary[0].name, "快餐品鉴师");
  EXPECT_EQ(r.secondary[0].minutes, 0u);
  EXPECT_EQ(r.secondary[0].share, 1.0);
  EXPECT_EQ(r.categories[0].share, 0.167);
  EXPECT_EQ(
      r.summary,
      "你的总游玩时长为 24 小时，独立小游戏在可识别品类中占 17%；同一款游戏可同时计入多个品类。"
      "你的通关节奏很快，主打一个短平快。");

  // One more minute on average and the trait is gone.
  games.back().playtimeMinutes = 246;
  // The total is now 1446 minutes, an average of 241.
  const auto slower = compute_titles(games, kNow);
  EXPECT_TRUE(slower.secondary.empty());
  EXPECT_FALSE(status(slower, "short_fast_food_taster").unlocked);
  // The closing sentence is 16 characters of three bytes each, hence 48; counting from the end
  // skips the figures before it.
  EXPECT_EQ(slower.summary.substr(slower.summary.size() - 48), "这是一份非常诚实的游戏口味档案。");

  // Five played games are too few, and a free slot stays empty.
  games.pop_back();
  // Dropping the 246-minute game leaves five at 240, so the average fits again and only the count
  // stands in the way.
  EXPECT_TRUE(compute_titles(games, kNow).secondary.empty());
}

// Shares are taken of all playtime, classified or not: 100 of 400 minutes is 0.25, although indie
// is the only category.
TEST(ComputeTitles, UnclassifiedPlaytimeOnlyLowersShares) {
  const auto r = compute_titles({indie(100), unclassified(300)}, kNow);
  ASSERT_EQ(r.categories.size(), 1u);
  EXPECT_EQ(r.categories[0].minutes, 100u);
  EXPECT_EQ(r.categories[0].share, 0.25);
  EXPECT_EQ(r.totalMinutes, 400u);
  EXPECT_EQ(r.primary->share, 0.25);

  const auto none = compute_titles({unclassified(300), unclassified(20)}, kNow);
  EXPECT_FALSE(none.primary);
  EXPECT_EQ(none.summary, "已扫描 2 款游戏，但标签数据还不够。补全商店标签后，称号会更有灵魂。");
}

// A game counts as covered when it has a fetch time and at least one genre or category. Here
// tagged and onlyCategories qualify, emptyTags has only the time and noFetchTime only a genre, so
// 2 / 4 = 0.5.
TEST(ComputeTitles, CoverageNeedsFetchTimeAndTags) {
  GameView tagged = indie(10);
  tagged.metadataUpdatedAt = kNow;
  GameView emptyTags = unplayed();
  emptyTags.metadataUpdatedAt = kNow;
  GameView noFetchTime = indie(0);
  GameView onlyCategories = unplayed();
  onlyCategories.metadataUpdatedAt = kNow;
  onlyCategories.categories = {"Single-player"};
  const auto r = compute_titles({tagged, emptyTags, noFetchTime, onlyCategories}, kNow);
  EXPECT_EQ(r.coverage, 0.5);
}

TEST(ComputeTitles, AllTitlesStatesAndShares) {
  // Indie and galgame with playtime; every title of one category unlocks together.
  const auto r = compute_titles({indie(1000), game("Clannad", 3000), unplayed()}, kNow);
  // 3000 galgame minutes lie between the steps at 900 and 3600, which picks the middle title; 3000
  // of 4000 minutes is the 0.75.
  EXPECT_EQ(r.primary->id, "galgame_route_bulldozer");
  EXPECT_EQ(r.primary->minutes, 3000u);
  EXPECT_EQ(r.primary->share, 0.75);
  EXPECT_EQ(secondary_names(r), std::vector<std::string>{"像素流浪客"});
  for (const char* id :
       {"galgame_butter_master", "galgame_route_bulldozer", "galgame_vn_collector"}) {
    const auto& s = status(r, id);
    EXPECT_TRUE(s.unlocked) << id;
    EXPECT_EQ(s.minutes, 3000u);
    EXPECT_EQ(s.share, 0.75);
    EXPECT_EQ(s.categoryLabel, "GALGAME");
  }
  EXPECT_TRUE(status(r, "galgame_route_bulldozer").active);
  EXPECT_FALSE(status(r, "galgame_butter_master").active);
  EXPECT_TRUE(status(r, "indie_pixel_drifter").active);
  EXPECT_TRUE(status(r, "indie_gold_digger").unlocked);
  EXPECT_FALSE(status(r, "aaa_premium_taster").unlocked);
  EXPECT_EQ(status(r, "short_fast_food_taster").share, 0.667);  // played share
  EXPECT_EQ(status(r, "dust_inventory_keeper").share, 0.333);
  // Library order is kept.
  ASSERT_EQ(r.allTitles.size(), title_library().titles.size());
  for (std::size_t i = 0; i < r.allTitles.size(); ++i) {
    EXPECT_EQ(r.allTitles[i].id, title_library().titles[i].id);
  }
}

TEST(ComputeTitles, EqualMinutesFollowLibraryOrder) {
  // Clannad (galgame) is first in the library, then indie; the input order is reversed.
  const auto r = compute_titles({indie(500), game("Clannad", 500)}, kNow);
  ASSERT_EQ(r.categories.size(), 2u);
  EXPECT_EQ(r.categories[0].id, "galgame");
  EXPECT_EQ(r.categories[1].id, "indie");
  EXPECT_EQ(r.primary->category, "galgame");
}

TEST(ComputeTitles, LibraryWithGapsAndRepeats) {
  TitleLibraryFile lib;
  lib.version = 1;
  lib.categories = {{"indie", "old", "#000000"}, {"indie", "新", "#111111"}};
  lib.titles = {{"orphan", "nowhere", "孤儿", "无类别", 1},
                {"indie_only_three", "indie", "三", "只有三级", 3}};
  // No tier-2 indie title: the category's first title serves.
  const auto r = compute_titles({indie(100)}, lib, kNow);
  ASSERT_TRUE(r.primary);
  EXPECT_EQ(r.primary->id, "indie_only_three");
  EXPECT_EQ(r.primary->categoryLabel, "新");  // the later definition wins
  ASSERT_EQ(r.categories.size(), 1u);
  EXPECT_EQ(r.categories[0].accent, "#111111");
  ASSERT_EQ(r.allTitles.size(), 2u);
  // A title whose category is not defined stays in the report, locked and with empty label and
  // accent, instead of causing an error.
  EXPECT_EQ(r.allTitles[0].categoryLabel, "");
  EXPECT_EQ(r.allTitles[0].accent, "");
  EXPECT_FALSE(r.allTitles[0].unlocked);

  // A category the library lacks is dropped from the shares; no title, no card.
  const auto noCategory = compute_titles({game("Portal", 100)}, lib, kNow);
  EXPECT_TRUE(noCategory.categories.empty());
  EXPECT_FALSE(noCategory.primary);
}

// Percentages round exact halves to the even neighbour: 12.5 gives 12, 1.5 gives 2 and 0.5 gives
// 0. round3 takes 0.0005 up to 0.001, so the two helpers cannot stand in for each other.
TEST(SummaryNumbers, GroupingAndEvenHalves) {
  EXPECT_EQ(group_thousands(0), "0");
  EXPECT_EQ(group_thousands(2), "2");
  EXPECT_EQ(group_thousands(999), "999");
  EXPECT_EQ(group_thousands(3629), "3,629");
  EXPECT_EQ(group_thousands(1234567), "1,234,567");
  EXPECT_EQ(whole_percent_text(0.125 * 100), "12");
  EXPECT_EQ(whole_percent_text(0.135 * 100), "14");
  EXPECT_EQ(whole_percent_text(0.555 * 100), "56");
  EXPECT_EQ(whole_percent_text(0.5), "0");
  EXPECT_EQ(whole_percent_text(1.5), "2");
  EXPECT_EQ(whole_percent_text(100.0), "100");
  EXPECT_EQ(round3(0.0005), 0.001);
  EXPECT_EQ(round3(2.0 / 3.0), 0.667);
}

TEST(ComputeTitles, SummaryHoursAndHalfPercent) {
  // 217710 minutes are 3628.5 hours, shown as 3,629; a top share of 0.125 prints 12.
  std::vector<GameView> games = {indie(27214), unclassified(217710 - 27214)};
  // 27214 / 217710 is slightly over 0.125, so the raw percentage would round up to 13. The summary
  // prints 12 because it starts from the share already rounded to 0.125, and 12.5 goes to the even
  // 12. Hours do not follow the even rule: 3628.5 becomes 3,629.
  const auto r = compute_titles(games, kNow);
  EXPECT_EQ(r.categories[0].share, 0.125);
  EXPECT_EQ(
      r.summary,
      "你的总游玩时长为 3,629 小时，独立小游戏在可识别品类中占 12%；同一款游戏可同时计入多个品类。"
      "这是一份非常诚实的游戏口味档案。");
}

}  // namespace
}  // namespace kelvora
