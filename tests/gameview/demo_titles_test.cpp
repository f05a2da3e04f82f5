/*
 * Builds the demo store for a fixed time, derives the game views and compares the title report
 * with exact literals, so a change in the demo data, the rounding or the wording fails here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/demo.hpp"
#include "commands/game_view.hpp"
#include "titles/titles.hpp"

namespace kelvora {
namespace {

constexpr std::int64_t kNow = 1'760'000'000;

// The demo library's title report is quoted in the product texts; it must read exactly so.
TEST(DemoTitles, ReportReadsAsPublished) {
  auto store = build_demo_store(kNow);
  ASSERT_TRUE(store) << store.error().message();
  const auto views = build_game_views(*store);
  ASSERT_EQ(views.size(), 36u);
  const TitleReport r = compute_titles(views, kNow);

  ASSERT_TRUE(r.primary);
  EXPECT_EQ(r.primary->name, "开黑搭子头子");
  EXPECT_EQ(r.primary->category, "multiplayer");
  EXPECT_EQ(r.primary->minutes, 120810u);
  // 120810 of 217710 minutes is 0.5549, reported as 0.555; the summary's 56% fits that rounded
  // share, since 55.49% would give 55.
  EXPECT_EQ(r.primary->share, 0.555);
  ASSERT_EQ(r.secondary.size(), 2u);
  EXPECT_EQ(r.secondary[0].name, "独立游戏淘金者");
  EXPECT_EQ(r.secondary[0].category, "indie");
  EXPECT_EQ(r.secondary[0].share, 0.394);
  EXPECT_EQ(r.secondary[1].name, "3A 氪金体验官");
  EXPECT_EQ(r.secondary[1].category, "aaa");
  EXPECT_EQ(r.secondary[1].share, 0.374);
  EXPECT_EQ(r.categories.size(), 17u);
  EXPECT_EQ(r.coverage, 1.0);
  // 10 unplayed games out of 36 views is 0.2778, reported as 0.278.
  EXPECT_EQ(r.zeroRatio, 0.278);
  EXPECT_EQ(r.zeroGames, 10u);
  EXPECT_EQ(r.playedGames, 26u);
  EXPECT_EQ(r.totalMinutes, 217710u);
  EXPECT_EQ(
      r.summary,
      "你的总游玩时长为 3,629 小时，联机多人在可识别品类中占 56%；同一款游戏可同时计入多个品类。"
      "这是一份非常诚实的游戏口味档案。");
}

}  // namespace
}  // namespace kelvora
