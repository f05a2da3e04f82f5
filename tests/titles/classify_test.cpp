/*
 * Checks that a game's texts, release date and price lead to the right category ids in the right
 * order. Hand-written rows become a GameView through to_view and go to classify_game, while
 * classify_mask gives the same decision as a bit set. Small tables pin down lower-casing,
 * whole-word search and finding a year in free text. The last test builds random games and
 * requires classify_mask to equal classify_mask_reference for each one.
 */
#include "titles/classify.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Ids = std::vector<std::string>;

// Rows fill this struct by position, so the field order is part of the table. Three neighbouring
// fields are lists of strings, so swapping two of them still compiles and quietly feeds a genre in
// as a store category.
struct GameCase {
  const char* label;
  std::string name;
  std::vector<std::string> genres;
  std::vector<std::string> categories;
  std::vector<std::string> publishers;
  std::string description;
  std::string releaseDate;
  // An empty {} means no price at all, which differs from a price of zero: to_view then leaves
  // currentPrice at its default.
  std::optional<double> price;
  Ids expected;
};

// The id and the 60 minutes are the same for every row, so rows can differ only in texts, date and
// price.
GameView to_view(const GameCase& c) {
  GameView g;
  g.appId = 10;
  g.name = c.name;
  g.playtimeMinutes = 60;
  g.genres = c.genres;
  g.categories = c.categories;
  g.publishers = c.publishers;
  g.shortDescription = c.description;
  g.releaseDate = c.releaseDate;
  // The row's price goes into both leading amounts, so the table cannot show which of the two the
  // classifier reads; the discount row is just a low price of 49.5.
  if (c.price) g.currentPrice = PriceSnapshot{*c.price, *c.price, 0, "CNY", 1};
  return g;
}

// Many rows come in pairs that change one input, so a failure points at one rule. For a major
// publisher 99.9 yields nothing and 100.0 yields aaa. For an unknown one the step lies between
// 197.99 and 198.0 and also needs a genre such as Action, since Simulation at 400.0 yields
// nothing.
TEST(ClassifyGame, TableOfGames) {
  const std::vector<GameCase> cases = {
      // Exclusions win over every rule.
      {"wallpaper tool by name",
       "Wallpaper Engine：壁纸引擎",
       {"Casual"},
       {"Online Co-op"},
       {},
       "",
       "2018",
       20,
       {}},
      {"utilities genre", "Counter-Strike Helper", {"Utilities", "Action"}, {}, {}, "", "", {}, {}},
      {"utilities inside a longer genre, upper case",
       "Tool",
       {"SYSTEM UTILITIES"},
       {},
       {},
       "",
       "",
       {},
       {}},
      {"chinese software genre", "Anything", {"实用工具"}, {}, {}, "", "", {}, {}},
      {"aim trainer", "Aimlabs", {"FPS"}, {}, {}, "", "", {}, {}},
      // Racing: flagship names alone; other names and words need a racing genre.
      {"flagship by name", "Need for Speed™ Heat", {"Action"}, {}, {}, "", "", {}, {"racing"}},
      {"kart without racing genre", "Super Kart Party", {"Casual"}, {}, {}, "", "", {}, {}},
      {"kart with racing genre", "Super Kart Party", {"Racing"}, {}, {}, "", "", {}, {"racing"}},
      {"racing genre and drift description",
       "Neon Nights",
       {"竞速"},
       {},
       {},
       "Drift through the city",
       "",
       {},
       {"racing"}},
      {"racing genre, no racing word",
       "Neon Nights",
       {"Racing"},
       {},
       {},
       "A calm city walk",
       "",
       {},
       {}},
      {"f1 followed by a space", "F1 23", {"Racing"}, {}, {}, "", "", {}, {"racing"}},
      {"f1 at the end of the name", "Team F1", {"Racing"}, {}, {}, "", "", {}, {}},
      // Multiplayer from genres, tags or words.
      {"online co-op tag",
       "Quiet Game",
       {"Adventure"},
       {"Single-player", "Online Co-op"},
       {},
       "",
       "",
       {},
       {"multiplayer"}},
      {"chinese tag", "Quiet Game", {}, {"在线合作"}, {}, "", "", {}, {"multiplayer"}},
      {"word in description",
       "Quiet Game",
       {},
       {},
       {},
       "和朋友一起联机冒险",
       "",
       {},
       {"multiplayer"}},
      // RTS: the word "rts" counts only as a whole word, and only with a strategy genre.
      {"rts as a word",
       "Base Builder",
       {"Strategy"},
       {},
       {},
       "A classic RTS with bases",
       "",
       {},
       {"rts"}},
      {"rts inside parts", "Base Builder", {"Strategy"}, {}, {}, "Collect spare parts", "", {}, {}},
      {"rts word without strategy genre",
       "Base Builder",
       {"Action"},
       {},
       {},
       "A classic RTS",
       "",
       {},
       {}},
      {"franchise without strategy genre", "StarCraft II", {"Action"}, {}, {}, "", "", {}, {"rts"}},
      {"real-time words with strategy genre",
       "Colony",
       {"策略"},
       {},
       {},
       "即时战略游戏",
       "",
       {},
       {"rts"}},
      // AAA: publisher and price thresholds, indie genres block the price rules.
      {"major publisher below 100",
       "Hero Tale",
       {"Action"},
       {},
       {"Bandai Namco Entertainment"},
       "",
       "",
       99.9,
       {}},
      {"major publisher at 100",
       "Hero Tale",
       {"Action"},
       {},
       {"Bandai Namco Entertainment"},
       "",
       "",
       100.0,
       {"aaa"}},
      {"major publisher, indie genre",
       "Hero Tale",
       {"Indie", "Action"},
       {},
       {"Bandai Namco Entertainment"},
       "",
       "",
       300.0,
       {"indie"}},
      {"major publisher, no price", "Hero Tale", {"Action"}, {}, {"SEGA"}, "", "", {}, {}},
      {"unknown publisher below 198",
       "Hero Tale",
       {"Action"},
       {},
       {"Tiny Studio"},
       "",
       "",
       197.99,
       {}},
      {"unknown publisher at 198",
       "Hero Tale",
       {"Action"},
       {},
       {"Tiny Studio"},
       "",
       "",
       198.0,
       {"aaa"}},
      {"unknown publisher at 198, indie",
       "Hero Tale",
       {"动作", "独立"},
       {},
       {"Tiny Studio"},
       "",
       "",
       198.0,
       {"indie"}},
      {"major publisher, big price, no blockbuster genre needed",
       "Hero Tale",
       {"Simulation"},
       {},
       {"Ubisoft"},
       "",
       "",
       120.0,
       {"aaa"}},
      {"unknown publisher needs a blockbuster genre",
       "Hero Tale",
       {"Simulation"},
       {},
       {"Tiny Studio"},
       "",
       "",
       400.0,
       {}},
      {"blockbuster name despite a deep discount",
       "ELDEN RING",
       {"Action"},
       {},
       {"Tiny Studio"},
       "",
       "",
       49.5,
       {"aaa", "soulslike"}},
      {"persona 5 is aaa and anime",
       "Persona 5 Royal",
       {"RPG"},
       {},
       {},
       "",
       "",
       {},
       {"aaa", "anime"}},
      // Card words are searched without the store categories.
      {"card genre", "Deck Night", {"Card Game"}, {}, {}, "", "", {}, {"card_roguelike"}},
      {"card words only in store categories",
       "Deck Night",
       {},
       {"Collectible Card Game"},
       {},
       "",
       "",
       {},
       {}},
      // "ys" counts only as a whole word (Unicode letters and digits join words).
      {"ys as a word", "Ys VIII: Lacrimosa of DANA", {"RPG"}, {}, {}, "", "", {}, {"anime"}},
      {"ys inside words", "Locksmith", {}, {}, {}, "Collect keys over many days", "", {}, {}},
      {"ys after a non-ASCII letter", "ÉYS Chronicles", {}, {}, {}, "", "", {}, {}},
      {"ys after a CJK letter", "伊苏ys", {}, {}, {}, "", "", {}, {}},
      {"ys before a full-width digit", "Ys２", {}, {}, {}, "", "", {}, {}},
      {"ys between CJK punctuation", "《Ys・起源》", {}, {}, {}, "", "", {}, {"anime"}},
      // Release year windows.
      {"1999 is retro", "Old One", {}, {}, {}, "", "1999 年 1 月 1 日", {}, {"retro"}},
      {"2009 is not retro", "Old One", {}, {}, {}, "", "Nov 3, 2009", {}, {}},
      {"english date in 2008", "Old One", {}, {}, {}, "", "12 Mar, 2008", {}, {"retro"}},
      {"five-digit run skipped", "Old One", {}, {}, {}, "", "12345 edition, 2005", {}, {"retro"}},
      {"no year", "Old One", {}, {}, {}, "", "Coming soon", {}, {}},
      {"retro once by year and by word", "Arcade Classics", {}, {}, {}, "", "1995", {}, {"retro"}},
      // Literal entries.
      {"eden* literally", "eden* Remastered", {}, {}, {}, "", "", {}, {"galgame"}},
      {"eden without asterisk", "Edenfall", {}, {}, {}, "", "", {}, {}},
      {"warzome as written", "Warzome Tactics", {}, {}, {}, "", "", {}, {"fps"}},
      {"warzone is not on the list", "Warzone Tactics", {}, {}, {}, "", "", {}, {}},
      // Several rules at once keep rule order.
      {"many categories in rule order",
       "Stardew Valley",
       {"Indie", "RPG", "Simulation"},
       {"Online Co-op"},
       {"ConcernedApe"},
       "种田 and farming with pixel art",
       "2016 年 2 月 27 日",
       48.0,
       {"indie", "multiplayer", "farming"}},
      {"fighting and shooter from categories",
       "Plain",
       {},
       {"Fighting", "FPS"},
       {},
       "",
       "",
       {},
       {"fighting", "fps"}},
      {"upper-case name matches lower-case entry", "TERRARIA", {}, {}, {}, "", "", {}, {"sandbox"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_game(to_view(c)), c.expected) << c.label;
  }
}

// No genre is set, so the name alone has to bring Aaa and Anime, and 2001 has to bring Retro.
TEST(ClassifyGame, MaskAgreesWithIds) {
  GameView g;
  g.name = "Persona 5 Royal";
  g.releaseDate = "2001";
  const CategoryMask mask = classify_mask(g);
  // A category owns the bit whose position is its enumerator's value. The mask is compared whole,
  // so a missing and an extra category both fail, and building it from the enumerators keeps it
  // right if they are reordered.
  EXPECT_EQ(mask, (1u << static_cast<unsigned>(Category::Aaa)) |
                      (1u << static_cast<unsigned>(Category::Anime)) |
                      (1u << static_cast<unsigned>(Category::Retro)));
  EXPECT_EQ(classify_game(g), (Ids{"aaa", "anime", "retro"}));
}

TEST(ClassifyGame, EmptyGameHasNoCategory) {
  EXPECT_TRUE(classify_game(GameView{}).empty());
}

// Greek, Cyrillic and full-width letters take several bytes in UTF-8, so the mapping has to work
// on whole characters. In the invalid-byte check the literal is split after \xFF because B is a
// hex digit and would otherwise be read as part of the escape.
TEST(LowerText, FullUnicodeCaseMapping) {
  EXPECT_EQ(lower_text("ABC xyz 123"), "abc xyz 123");
  EXPECT_EQ(lower_text("ÀÉÎ ÖÜ"), "àéî öü");
  EXPECT_EQ(lower_text("ΑΒΓ"), "αβγ");
  EXPECT_EQ(lower_text("ПРИВЕТ"), "привет");
  EXPECT_EQ(lower_text("ＡＢＣ"), "ａｂｃ");  // full-width letters
  // The input takes two bytes, C4 B0, and the output three, 69 CC 87. The result can therefore be
  // longer than the input, and an offset in the lower-cased text need not fit the original.
  EXPECT_EQ(lower_text("İ"), "i\xCC\x87");    // one character becomes two
  EXPECT_EQ(lower_text("𐐀"), "𐐨");            // outside the basic plane
  EXPECT_EQ(lower_text("黑神话：悟空"), "黑神话：悟空");
  // Bytes that are not UTF-8 pass through untouched.
  EXPECT_EQ(lower_text(std::string("A\xFF"
                                   "B",
                                   3)),
            std::string("a\xFF"
                        "b",
                        3));
}

// An occurrence counts only when neither neighbour is a letter or digit; the ends of the text are
// boundaries too. A rejected occurrence must not end the search: in "keys and ys" the ys at offset
// 2 follows an e and fails, and the one at offset 9 succeeds.
TEST(HasWord, SplitsAtEveryNonLetterOrDigit) {
  struct Case {
    const char* text;
    const char* word;
    bool expected;
  };
  // The neighbour has to be decoded as a whole character. In "éys" the byte before y is A9, the
  // second half of é, so a check for ASCII letters would see a boundary there.
  const Case cases[] = {
      {"rts", "rts", true},
      {"an rts game", "rts", true},
      {"(rts)", "rts", true},
      {"spare parts", "rts", false},
      {"rtsx", "rts", false},
      {"rts2", "rts", false},
      {"ys ys", "ys", true},
      {"keys days", "ys", false},
      {"keys and ys", "ys", true},  // a later occurrence counts
      {"éys", "ys", false},
      {"ys\xE3\x83\xBB", "ys", true},  // katakana middle dot is punctuation
      {"", "ys", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_word(c.text, c.word), c.expected) << c.text;
  }
}

// The result is the first group of exactly four ASCII digits with a value from 1970 to 2100. In
// "12345 then 2005" the first run is dropped whole and not cut to 1234; in "1969 and 1970" the
// first group has the right length but is out of range, so the search goes on.
TEST(ReleaseYear, FirstFourDigitGroupInRange) {
  struct Case {
    const char* date;
    std::optional<int> year;
  };
  const Case cases[] = {
      {"2022 年 2 月 25 日", 2022}, {"25 Feb, 2022", 2022}, {"12345 then 2005", 2005},
      {"1969 and 1970", 1970},      {"2100", 2100},         {"2101", std::nullopt},
      {"99", std::nullopt},         {"", std::nullopt},     {"Q3 202", std::nullopt},
      {"１９９９", std::nullopt},  // only ASCII digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(release_year(c.date), c.year) << c.date;
  }
}

}  // namespace
}  // namespace kelvora

namespace kelvora {
namespace {

// Random games made of list words, their pieces and look-alikes, in mixed case, so that
// matches straddle the joins between texts; the fast classifier must decide exactly as
// the plain one does.
TEST(ClassifyGame, FastPathAgreesWithPlainSearch) {
  // Pieces with an outer space, such as " game" or "F1 ", can complete a phrase when glued to a
  // neighbour. Near misses such as parts and keys contain a listed word without being one, and İ
  // grows when lower-cased, which shifts the offsets after it.
  const std::vector<std::string> pool = {
      "Card",
      "card",
      " game",
      "GAME",
      "deckbuild",
      "Collectible",
      "Trading Card Game",
      "co-op",
      "Co-Op",
      "online",
      " multi-player",
      "mmo",
      "多人",
      "合作",
      "联机",
      "RTS",
      "rts",
      "parts",
      "Strategy",
      "策略",
      "即时战略",
      "Total War",
      "红警",
      "ys",
      "YS",
      "keys",
      "É",
      "ys2",
      "・",
      "《",
      "》",
      "indie",
      "Indie",
      "独立",
      "Racing",
      "竞速",
      "kart",
      "F1 ",
      "f1",
      "drift",
      "rally",
      "Utilities",
      "实用工具",
      "wallpaper engine",
      "Aimlabs",
      "Ubisoft",
      "Bandai Namco",
      "take-two",
      "action",
      "RPG",
      "冒险",
      "Elden Ring",
      "souls",
      "-like",
      "soulslike",
      "类魂",
      "farm",
      " sim",
      "种田",
      "牧场",
      "sandbox",
      "factory",
      "horror",
      "恐怖",
      "idle",
      "clicker",
      "fps",
      "first-person shooter",
      "rhythm",
      "音游",
      "puzzle",
      "解谜",
      "anime",
      "jrpg",
      "persona",
      "visual novel",
      "eden*",
      "eden",
      "恋爱",
      "retro",
      "Arcade",
      "1999",
      "2009",
      "12345",
      "2005",
      "İ",
      "Ω",
      " ",
      " ",
      "-",
      ":",
      "x",
      "the ",
      "Spire",
      "slay the spire",
  };
  // A fixed seed repeats the same run on one standard library. The mt19937 sequence is set by the
  // standard but the distributions are not, so another library may build other games.
  std::mt19937 rng(20240229);
  // Joins zero to maxParts pieces with no separator, so the text may be empty, and Card followed
  // by " game" reads as one phrase.
  const auto words = [&](int maxParts) {
    std::string s;
    const int parts = std::uniform_int_distribution<int>(0, maxParts)(rng);
    for (int i = 0; i < parts; ++i) {
      s += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
    }
    return s;
  };
  const auto list = [&](int maxItems) {
    std::vector<std::string> v(std::uniform_int_distribution<std::size_t>(0, maxItems)(rng));
    for (auto& s : v) s = words(3);
    return v;
  };
  // Values lie on and just below the two price steps, 100 and 198, with a zero, a value between
  // the steps and one well above.
  const double prices[] = {0, 99.99, 100, 150, 197.99, 198, 500};
  std::size_t classified = 0;
  for (int i = 0; i < 20000; ++i) {
    GameView g;
    g.name = words(4);
    g.shortDescription = words(6);
    g.genres = list(3);
    g.categories = list(3);
    g.publishers = list(2);
    g.releaseDate = words(2);
    // The draw covers 0 to 7 but prices has seven entries, so 7 stands for a game without a price,
    // about one in eight. Changing the array means changing both sevens.
    const std::size_t pi = std::uniform_int_distribution<std::size_t>(0, 7)(rng);
    if (pi < 7) g.currentPrice = PriceSnapshot{prices[pi], prices[pi], 0, "CNY", 1};
    const CategoryMask fast = classify_mask(g);
    // ASSERT stops at the first disagreement. The message holds only the name and description,
    // although the lists, date or price may be the cause.
    ASSERT_EQ(fast, classify_mask_reference(g))
        << "name=" << g.name << " desc=" << g.shortDescription;
    if (fast) ++classified;
  }
  // Two classifiers that both return zero would agree without proving anything, so more than half
  // of the 20000 games must get a category.
  EXPECT_GT(classified, 10000u);  // the sample really exercises the rules
}

}  // namespace
}  // namespace kelvora
