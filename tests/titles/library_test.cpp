/*
 * Checks the title library embedded in the program and the strict JSON reading and writing around
 * it. One test inspects the shared copy returned by title_library, another feeds the parser small
 * texts it must accept or refuse, and the last writes the library out and reads it back. The tests
 * change only their own copies, so the shared one stays as it was loaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "titles/title_library.hpp"

namespace kelvora {
namespace {

// The counts and positions are those of the shipped library, so adding, removing or moving an
// entry means updating them here.
TEST(TitleLibrary, ShippedFile) {
  const TitleLibraryFile& lib = title_library();
  EXPECT_EQ(lib.version, 1u);
  ASSERT_EQ(lib.categories.size(), 21u);
  ASSERT_EQ(lib.titles.size(), 28u);
  EXPECT_EQ(lib.categories.front(), (TitleCategoryDef{"galgame", "GALGAME", "#D6D6D6"}));
  EXPECT_EQ(lib.categories[9], (TitleCategoryDef{"card_roguelike", "卡牌肉鸽", "#C0C0C0"}));
  EXPECT_EQ(lib.categories.back(), (TitleCategoryDef{"short", "短时长精品", "#DCDCDC"}));
  // The two dust titles keep their order: tier 2 first.
  EXPECT_EQ(lib.titles[21].id, "dust_wishlist_collector");
  EXPECT_EQ(lib.titles[21].tier, 2u);
  EXPECT_EQ(lib.titles[22].id, "dust_inventory_keeper");
  EXPECT_EQ(lib.titles[22].tier, 1u);
  EXPECT_EQ(lib.titles[13], (TitleDef{"multiplayer_squad_leader", "multiplayer", "开黑搭子头子",
                                      "你的好友列表不是通讯录，是随时待命的特种小队。", 1}));
  for (const auto& c : lib.categories) {
    // ASSERT guards the access to accent[0] that follows; an accent is # plus six upper-case hex
    // digits.
    ASSERT_EQ(c.accent.size(), 7u) << c.id;
    EXPECT_EQ(c.accent[0], '#');
    EXPECT_EQ(c.accent.find_first_not_of("#0123456789ABCDEF"), std::string::npos) << c.id;
  }
  // load_title_library hands out an equal, independent copy.
  TitleLibraryFile copy = load_title_library();
  EXPECT_EQ(copy, lib);
  copy.titles.clear();
  EXPECT_EQ(title_library().titles.size(), 28u);
}

TEST(TitleLibrary, FirstUseFromManyThreads) {
  std::vector<const TitleLibraryFile*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot, and the vector already has its full size, so no lock
    // is needed. The index is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i] { seen[i] = &title_library(); });
  }
  // Joining must come before seen is read, so that the writes of all threads are finished and
  // visible.
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen.front());
}

// Unknown members are ignored, but a missing, repeated or wrongly typed known one fails the whole
// text. The refused tier 4294967296 is 2^32, one more than 32 unsigned bits can hold.
TEST(TitleLibrary, StrictParsing) {
  const std::string ok =
      R"({"version":1,"categories":[{"id":"a","label":"A","accent":"#000000","extra":true}],)"
      R"("titles":[{"id":"t","category":"missing","name":"N","description":"D","tier":7}],"note":1})";
  auto lib = parse_title_library(ok);
  ASSERT_TRUE(lib) << lib.error().message;
  EXPECT_EQ(lib->titles[0].tier, 7u);  // no further checks on tiers or categories

  const std::vector<std::string> bad = {
      "",
      "[]",
      R"({"version":1,"categories":[]})",
      R"({"version":1,"version":1,"categories":[],"titles":[]})",
      R"({"version":-1,"categories":[],"titles":[]})",
      R"({"version":1.5,"categories":[],"titles":[]})",
      R"({"version":1,"categories":[{"id":"a","label":"A"}],"titles":[]})",
      R"({"version":1,"categories":[],"titles":[{"id":"t","category":"c","name":"N","description":"D","tier":4294967296}]})",
      R"({"version":1,"categories":[],"titles":[{"id":"t","id":"u","category":"c","name":"N","description":"D","tier":1}]})",
      R"({"version":1,"categories":[],"titles":[]} x)",
      R"({"version":1,"categories":[],"titles":[]}{})",
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(parse_title_library(text)) << text;
  }
  EXPECT_TRUE(parse_title_library(" {\"version\":1,\"categories\":[],\"titles\":[]}\n\t "));
}

TEST(TitleLibraryDeathTest, InvalidEmbeddedTextStopsTheProgram) {
  // The call runs in a child process, so its end does not stop the test run; the expected text is
  // matched as a pattern against the child's error output.
  EXPECT_DEATH(parse_title_library_or_stop("{\"version\":1}"),
               "shared/titles.json 必须是合法的称号库 JSON");
}

TEST(TitleLibrary, JsonKeepsFileOrder) {
  JsonWriter w;
  TitleLibraryFile lib;
  lib.version = 1;
  lib.categories = {{"a", "甲", "#ABCDEF"}};
  lib.titles = {{"t", "a", "名", "说明", 2}};
  write_json(w, lib);
  EXPECT_EQ(w.str(),
            R"({"version":1,"categories":[{"id":"a","label":"甲","accent":"#ABCDEF"}],)"
            R"("titles":[{"id":"t","category":"a","name":"名","description":"说明","tier":2}]})");
  // The shipped library survives a write and a strict read unchanged.
  JsonWriter full;
  write_json(full, title_library());
  auto back = parse_title_library(full.str());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, title_library());
}

}  // namespace
}  // namespace kelvora
