/*
 * Sorts games into categories by looking for keywords in the lower-cased name, description,
 * genres, store categories and publishers, with price and release year as further evidence.
 * classify_mask joins these fields into one text, runs prebuilt automata over pieces of it and
 * turns the list bits they return into a category mask; classify_game turns the mask into id
 * strings. classify_mask_reference reaches the same mask with plain substring searches, so a rule
 * changed in one must be changed in the other. The automata are built once, on first use, and only
 * read afterwards.
 */
#include "titles/classify.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <initializer_list>
#include <span>

#include "titles/unicode_tables.hpp"

namespace kelvora {

namespace {

// ---------------------------------------------------------------------------------------
// Keyword lists. Entries are lower case and literal ("*" is an asterisk, "f1 " ends in a
// space); a list holds when any entry occurs in its text as a byte substring.

using Words = std::initializer_list<std::string_view>;

// Each value is a bit position in the sets that ListMatcher returns. The order carries no meaning,
// but a new list must go before kListCount, which counts the entries (41 here), and must be put
// into a matcher in Matchers; otherwise its bit is never set and a rule that tests it silently
// fails to hold.
enum List : unsigned {
  SoftwareGenres,
  ExcludedNames,
  IndieGenres,
  RacingFlagshipNames,
  RacingGenres,
  RacingNames,
  RacingDescriptionWords,
  MultiplayerGenres,
  MultiplayerTags,
  MultiplayerWords,
  StrategyGenres,
  RealTimeStrategyWords,
  StrategyFranchises,
  MajorPublishers,
  BlockbusterNames,
  BlockbusterGenres,
  SoulslikeNames,
  SoulslikeWords,
  FarmingNames,
  FarmingWords,
  SandboxNames,
  SandboxWords,
  HorrorNames,
  HorrorWords,
  CardNames,
  CardWords,
  FightingNames,
  FightingWords,
  IdleNames,
  IdleWords,
  ShooterNames,
  ShooterWords,
  RhythmNames,
  RhythmWords,
  PuzzleNames,
  PuzzleWords,
  AnimeNames,
  AnimeWords,
  VisualNovelNames,
  VisualNovelWords,
  RetroWords,
  kListCount,
};
// A set of lists is one std::uint64_t, so a 65th list would have no bit.
static_assert(kListCount <= 64);

// The 1 is widened before the shift: RetroWords is position 40, past the end of a 32-bit integer.
constexpr std::uint64_t bit(List l) {
  return std::uint64_t{1} << l;
}

// One hit in the genres empties the whole mask, whatever other genres the game has.
const Words kSoftwareGenres = {"实用工具",
                               "动画制作和建模",
                               "设计和插画",
                               "照片编辑",
                               "utilities",
                               "animation & modeling",
                               "design & illustration",
                               "photo editing"};
// Has the same effect as a software genre, but by name: a hit returns an empty mask before the
// other rules are looked at.
const Words kExcludedNames = {"wallpaper engine", "aimlabs"};
const Words kIndieGenres = {"indie", "独立"};
// Enough for Racing without a racing genre. These entries are in kRacingNames too, where they
// would count only together with the genre.
const Words kRacingFlagshipNames = {"forza", "need for speed", "dirt rally", "assetto corsa"};
const Words kRacingGenres = {"racing", "竞速"};
// Counts only next to a racing genre. The space in "f1 " keeps "f16" out; it also means that a
// name ending in "f1" does not match, because N stops before the joining space.
const Words kRacingNames = {"forza",  "need for speed", "dirt rally",   "assetto corsa", "the crew",
                            "beamng", "trackmania",     "gran turismo", "f1 ",           "rally",
                            "kart",   "赛车",           "竞速"};
// Short entries such as "race" also occur inside other words ("embrace"), so a hit counts only
// when the genres already say racing.
const Words kRacingDescriptionWords = {"竞速", "赛车",  "赛道",  "驾驶", "车辆",       "racing",
                                       "race", "drift", "rally", "kart", "motorsport", "driving"};
const Words kMultiplayerGenres = {"massively multiplayer", "大型多人在线"};
// Searched in the store categories alone. In the full text "mmo" would also hit "common"; free
// text has its own list, kMultiplayerWords.
const Words kMultiplayerTags = {
    "online multi-player", "online co-op", "mmo",        "多人",        "合作",
    "线上玩家对战",        "在线合作",     "跨平台多人", "大型多人在线"};
const Words kMultiplayerWords = {"multiplayer", "co-op", "联机", "多人合作", "开黑"};
const Words kStrategyGenres = {"strategy", "策略"};
// Counts only with a strategy genre. The bare abbreviation "rts" is left to has_word, since as a
// substring it would hit "parts".
const Words kRealTimeStrategyWords = {
    "real-time strategy", "real time strategy", "即时战略",  "age of empires",   "starcraft",
    "command & conquer",  "company of heroes",  "total war", "they are billions"};
// Counts with or without a strategy genre. Some entries are absent from kRealTimeStrategyWords, so
// the strategy branch has to test both lists.
const Words kStrategyFranchises = {"age of empires",    "starcraft", "command & conquer",
                                   "company of heroes", "total war", "红警",
                                   "帝国时代",          "星际争霸"};
// A hit alone decides nothing: the Aaa rule also wants a price of at least 100 and no indie genre.
const Words kMajorPublishers = {"electronic arts",
                                "ubisoft",
                                "activision",
                                "bethesda",
                                "rockstar games",
                                "take-two",
                                "square enix",
                                "bandai namco",
                                "capcom",
                                "sega",
                                "sony interactive",
                                "playstation publishing",
                                "xbox game studios",
                                "warner bros",
                                "2k games",
                                "cd projekt",
                                "fromsoftware",
                                "konami",
                                "thq nordic",
                                "deep silver",
                                "focus entertainment",
                                "paradox interactive",
                                "nexon",
                                "krafton"};
// A hit in the name gives Aaa at any price, even with an indie genre.
const Words kBlockbusterNames = {"elden ring",
                                 "cyberpunk 2077",
                                 "the witcher 3",
                                 "red dead redemption",
                                 "grand theft auto",
                                 "baldur's gate 3",
                                 "hogwarts legacy",
                                 "assassin's creed",
                                 "call of duty",
                                 "battlefield",
                                 "apex legends",
                                 "rainbow six",
                                 "pubg",
                                 "resident evil",
                                 "monster hunter",
                                 "final fantasy",
                                 "dragon quest",
                                 "persona 5",
                                 "god of war",
                                 "horizon zero dawn",
                                 "horizon forbidden west",
                                 "the last of us",
                                 "uncharted",
                                 "spider-man",
                                 "death stranding",
                                 "starfield",
                                 "diablo",
                                 "overwatch",
                                 "forza horizon",
                                 "gran turismo",
                                 "tekken",
                                 "street fighter",
                                 "mortal kombat",
                                 "black myth",
                                 "wu kong",
                                 "黑神话",
                                 "赛博朋克",
                                 "巫师3",
                                 "荒野大镖客",
                                 "艾尔登法环",
                                 "博德之门"};
// Counts for Aaa only from a price of 198 upwards, and only when no listed publisher is found and
// no indie genre is present.
const Words kBlockbusterGenres = {"action", "rpg", "adventure", "动作", "角色扮演", "冒险"};
const Words kSoulslikeNames = {"dark souls",
                               "elden ring",
                               "sekiro",
                               "nioh",
                               "salt and sacrifice",
                               "lies of p",
                               "lords of the fallen",
                               "remnant",
                               "wo long",
                               "black myth",
                               "wuchang",
                               "mortal shell",
                               "the surge",
                               "code vein",
                               "pascal's wager",
                               "堕落之主",
                               "黑神话",
                               "只狼",
                               "艾尔登法环",
                               "黑暗之魂",
                               "仁王",
                               "匹诺曹"};
const Words kSoulslikeWords = {"souls-like", "soulslike", "类魂", "魂系"};
const Words kFarmingNames = {"stardew valley",
                             "farming simulator",
                             "story of seasons",
                             "harvest moon",
                             "rune factory",
                             "coral island",
                             "dinkum",
                             "sakuna",
                             "fields of mistria",
                             "星露谷",
                             "牧场物语",
                             "符文工房",
                             "沙石镇",
                             "波西亚时光"};
const Words kFarmingWords = {"farming", "farm sim", "种田", "牧场", "农场经营"};
const Words kSandboxNames = {"terraria",         "minecraft",
                             "factorio",         "satisfactory",
                             "rimworld",         "oxygen not included",
                             "cities: skylines", "planet coaster",
                             "besiege",          "scrap mechanic",
                             "space engineers",  "astroneer",
                             "valheim",          "palworld",
                             "泰拉瑞亚",         "我的世界",
                             "异星工厂",         "幸福工厂",
                             "环世界",           "缺氧",
                             "城市天际线",       "幻兽帕鲁"};
const Words kSandboxWords = {"sandbox", "沙盒建造", "colony sim", "factory", "自动化", "城市建造"};
const Words kHorrorNames = {
    "resident evil", "silent hill",      "outlast",        "amnesia",
    "phasmophobia",  "dead by daylight", "lethal company", "the evil within",
    "dead space",    "fatal frame",      "layers of fear", "visage",
    "alan wake",     "content warning",  "devour",         "gtfo",
    "恐怖",          "生化危机",         "寂静岭"};
const Words kHorrorWords = {"horror", "恐怖", "惊悚", "survival horror"};
const Words kCardNames = {"slay the spire",
                          "balatro",
                          "monster train",
                          "inscryption",
                          "griftlands",
                          "across the obelisk",
                          "luck be a landlord",
                          "wildfrost",
                          "杀戮尖塔",
                          "小丑牌",
                          "邪恶冥刻"};
const Words kCardWords = {"deckbuild", "card game", "collectible card", "trading card game",
                          "卡牌游戏",  "卡牌肉鸽",  "roguelike deck"};
const Words kFightingNames = {"street fighter", "tekken",         "mortal kombat",
                              "guilty gear",    "blazblue",       "dragon ball fighterz",
                              "under night",    "skullgirls",     "the king of fighters",
                              "soulcalibur",    "virtua fighter", "真人快打",
                              "铁拳",           "街头霸王",       "拳皇"};
// Searched in the genres and store categories, so a description that merely mentions fighting has
// no effect.
const Words kFightingWords = {"fighting", "格斗"};
const Words kIdleNames = {"cookie clicker", "melvor idle",
                          "ngu idle",       "adventure capitalist",
                          "clicker heroes", "idle champions",
                          "increlution",    "universal paperclips",
                          "放置",           "挂机"};
const Words kIdleWords = {"idle", "clicker", "incremental", "放置", "挂机"};
const Words kShooterNames = {"counter-strike",
                             "call of duty",
                             "battlefield",
                             "doom",
                             "halo",
                             "destiny",
                             "apex legends",
                             "team fortress",
                             "rainbow six",
                             "squad",
                             "insurgency",
                             "hunt: showdown",
                             "deep rock galactic",
                             "warzome",
                             "crossfire",
                             "left 4 dead",
                             "gtfo",
                             "pubg",
                             "反恐精英",
                             "使命召唤",
                             "战地",
                             "光环",
                             "命运2"};
const Words kShooterWords = {"fps", "first-person shooter", "第一人称射击"};
const Words kRhythmNames = {"rhythm",       "djmax",          "osu!",         "muse dash",
                            "cytus",        "arcaea",         "beat saber",   "hi-fi rush",
                            "hatsune miku", "groove coaster", "project diva", "vocaloid",
                            "初音",         "音游",           "节奏"};
const Words kRhythmWords = {"rhythm", "音游", "音乐游戏", "music game"};
const Words kPuzzleNames = {"the witness",
                            "portal",
                            "return of the obra dinn",
                            "outer wilds",
                            "baba is you",
                            "the talos principle",
                            "superliminal",
                            "chants of sennaar",
                            "the room",
                            "myst",
                            "riven",
                            "gorogoa",
                            "monument valley",
                            "推理解谜",
                            "传送门",
                            "纪念碑谷"};
const Words kPuzzleWords = {"puzzle", "解谜", "推理解谜", "密室逃脱"};
const Words kAnimeNames = {
    "persona", "tales of",   "final fantasy", "dragon quest", "trails", "atelier",      "neptunia",
    "senran",  "naruto",     "dragon ball",   "one piece",    "gundam", "sword art",    "hatsune",
    "miku",    "idolmaster", "love live",     "honkai",       "nikke",  "blue archive", "genshin",
    "anime",   "二次元",     "初音",          "原神",         "崩坏",   "碧蓝航线",     "偶像大师",
    "火影",    "海贼王",     "龙珠",          "高达"};
const Words kAnimeWords = {"anime", "二次元", "japanese rpg", "jrpg", "manga", "vtuber"};
const Words kVisualNovelNames = {"nekopara",
                                 "sakura",
                                 "fata morgana",
                                 "clannad",
                                 "steins;gate",
                                 "muv-luv",
                                 "grisaia",
                                 "little busters",
                                 "summer pockets",
                                 "tsukihime",
                                 "fate/stay",
                                 "eden*",
                                 "katawa",
                                 "doki doki",
                                 "if my heart",
                                 "aokana",
                                 "senren",
                                 "making*lovers",
                                 "9-nine",
                                 "amairo chocolate",
                                 "princess evangile",
                                 "kindred spirits",
                                 "猫娘",
                                 "巧克力与香子兰",
                                 "白色相簿",
                                 "缘之空",
                                 "美少女",
                                 "恋爱"};
const Words kVisualNovelWords = {"visual novel", "dating sim", "galgame", "eroge",
                                 "otome",        "恋爱",       "美少女",  "视觉小说"};
// No list of names goes with this one; the Retro rule uses the release year instead.
const Words kRetroWords = {"retro", "怀旧", "arcade"};

// ---------------------------------------------------------------------------------------
// All lists of one text are searched in a single pass with an Aho–Corasick automaton over
// the bytes: the result is the set of lists with at least one entry in the text, exactly
// what testing each entry with a substring search would give, at the cost of one table
// lookup per byte.

class ListMatcher {
 public:
  // Works in four steps: byte classes, trie, failure links with completed transitions, flat table.
  // The word lists are read only while the constructor runs; the finished matcher keeps no pointer
  // to them.
  ListMatcher(std::initializer_list<std::pair<List, const Words*>> lists) {
    // Bytes that occur in some entry get a column each and the rest share column 0, which keeps
    // the rows narrow. For the entries "ab" and "b", 'a' becomes class 1, 'b' class 2, and
    // classes_ ends as 3.
    std::array<bool, 256> used{};
    for (const auto& [id, words] : lists) {
      for (std::string_view w : *words) {
        for (unsigned char b : w) used[b] = true;
      }
    }
    classes_ = 1;
    for (unsigned b = 0; b < 256; ++b) {
      if (used[b]) cls_[b] = static_cast<std::uint8_t>(classes_++);
    }
    // Trie; -1 marks a missing edge.
    std::vector<std::vector<std::int32_t>> go(1, std::vector<std::int32_t>(classes_, -1));
    // out_ grows in step with go, one element per state, beginning with the root, state 0.
    out_.assign(1, 0);
    for (const auto& [id, words] : lists) {
      for (std::string_view w : *words) {
        std::size_t s = 0;
        for (unsigned char b : w) {
          const std::uint8_t c = cls_[b];
          if (go[s][c] < 0) {
            // The size before the row is added is the index the row will get. The edge is written
            // first because emplace_back may move the rows.
            go[s][c] = static_cast<std::int32_t>(go.size());
            go.emplace_back(classes_, -1);
            out_.push_back(0);
          }
          s = static_cast<std::size_t>(go[s][c]);
        }
        // ORed rather than assigned, because one entry may stand in two lists of the same matcher,
        // as the four racing flagship names do.
        out_[s] |= bit(id);
      }
    }
    // Breadth-first: failure links, then complete the transition table.
    std::vector<std::int32_t> fail(go.size(), 0);
    std::deque<std::size_t> queue;
    // Missing edges of the root lead back to the root, so a byte that starts no entry leaves the
    // scan there. The root's children keep failure link 0 from the initialisation and seed the
    // queue.
    for (std::size_t c = 0; c < classes_; ++c) {
      if (go[0][c] < 0) {
        go[0][c] = 0;
      } else {
        queue.push_back(static_cast<std::size_t>(go[0][c]));
      }
    }
    while (!queue.empty()) {
      const std::size_t s = queue.front();
      queue.pop_front();
      for (std::size_t c = 0; c < classes_; ++c) {
        const std::int32_t child = go[s][c];
        // Relies on the breadth-first order: fail[s] is shallower than s, so its row is already
        // complete and viaFail is a real state, not -1. Another visiting order could read a
        // missing edge here.
        const std::int32_t viaFail = go[static_cast<std::size_t>(fail[s])][c];
        if (child < 0) {
          // No entry goes on with this byte, so the scan continues from the longest suffix that
          // also begins some entry. Storing that target directly spares run from following failure
          // links.
          go[s][c] = viaFail;
        } else {
          fail[static_cast<std::size_t>(child)] = viaFail;
          // Adds the entries that end inside a longer one. With "ab" and "b", the states are 1 =
          // "a", 2 = "ab" and 3 = "b"; handling state 1 with 'b' gives viaFail 3, so state 2 also
          // takes the bits of "b". Without this, the text "ab" would report only the list of "ab".
          out_[static_cast<std::size_t>(child)] |= out_[static_cast<std::size_t>(viaFail)];
          queue.push_back(static_cast<std::size_t>(child));
        }
      }
    }
    // 16-bit states keep the table small enough to stay in cache.
    if (go.size() > 65535) std::abort();
    // Row s starts at s * classes_. After the check above the highest state number is 65534, so
    // the narrowing below loses nothing.
    next_.resize(go.size() * classes_);
    for (std::size_t s = 0; s < go.size(); ++s) {
      for (std::size_t c = 0; c < classes_; ++c) {
        next_[s * classes_ + c] = static_cast<std::uint16_t>(go[s][c]);
      }
    }
  }

  /// Bit set of the lists that have an entry occurring in `text`.
  std::uint64_t run(std::string_view text) const {
    // State 0 is the root, as if nothing had been read yet.
    std::size_t state = 0;
    return run(text, state);
  }
  /// The same, going on from `state` (as if `text` followed what brought it there);
  /// `state` is left where the text ends.
  std::uint64_t run(std::string_view text, std::size_t& state) const {
    // `state` must be 0 or come from this same matcher; a number from another one would index
    // unrelated rows.
    std::uint64_t found = 0;
    std::size_t s = state;
    const std::uint16_t* next = next_.data();
    for (unsigned char b : text) {
      // A byte of class 0 leads back to the root from every state, because no entry can run
      // through it.
      s = next[s * classes_ + cls_[b]];
      // Looked up after each step, not for the starting state. A match completed before `text`
      // began is therefore not reported again, and a caller that scans in pieces must OR the
      // results together.
      found |= out_[s];
    }
    state = s;
    return found;
  }

 private:
  std::array<std::uint8_t, 256> cls_{};  // 0 = a byte no entry contains
  // Width of a row in next_: one column per byte class, class 0 included.
  std::size_t classes_ = 1;
  // The next state for state s and class c is at s * classes_ + c.
  std::vector<std::uint16_t> next_;
  // For each state, the lists with an entry that ends there, shorter entries that are suffixes
  // included.
  std::vector<std::uint64_t> out_;
};

// One matcher per search text, so that the rules can tell where a hit came from. FightingWords and
// ShooterWords sit in both g and c under the same bit; the two runs return separate sets and the
// rules test each.
struct Matchers {
  ListMatcher n{{ExcludedNames, &kExcludedNames},   {RacingFlagshipNames, &kRacingFlagshipNames},
                {RacingNames, &kRacingNames},       {BlockbusterNames, &kBlockbusterNames},
                {SoulslikeNames, &kSoulslikeNames}, {FarmingNames, &kFarmingNames},
                {SandboxNames, &kSandboxNames},     {HorrorNames, &kHorrorNames},
                {CardNames, &kCardNames},           {FightingNames, &kFightingNames},
                {IdleNames, &kIdleNames},           {ShooterNames, &kShooterNames},
                {RhythmNames, &kRhythmNames},       {PuzzleNames, &kPuzzleNames},
                {AnimeNames, &kAnimeNames},         {VisualNovelNames, &kVisualNovelNames}};
  ListMatcher d{{RacingDescriptionWords, &kRacingDescriptionWords}};
  ListMatcher g{{SoftwareGenres, &kSoftwareGenres}, {IndieGenres, &kIndieGenres},
                {RacingGenres, &kRacingGenres},     {MultiplayerGenres, &kMultiplayerGenres},
                {StrategyGenres, &kStrategyGenres}, {BlockbusterGenres, &kBlockbusterGenres},
                {FightingWords, &kFightingWords},   {ShooterWords, &kShooterWords}};
  ListMatcher c{{MultiplayerTags, &kMultiplayerTags},
                {FightingWords, &kFightingWords},
                {ShooterWords, &kShooterWords}};
  ListMatcher p{{MajorPublishers, &kMajorPublishers}};
  ListMatcher t{{MultiplayerWords, &kMultiplayerWords},
                {RealTimeStrategyWords, &kRealTimeStrategyWords},
                {StrategyFranchises, &kStrategyFranchises},
                {SoulslikeWords, &kSoulslikeWords},
                {FarmingWords, &kFarmingWords},
                {SandboxWords, &kSandboxWords},
                {HorrorWords, &kHorrorWords},
                {IdleWords, &kIdleWords},
                {RhythmWords, &kRhythmWords},
                {PuzzleWords, &kPuzzleWords},
                {AnimeWords, &kAnimeWords},
                {VisualNovelWords, &kVisualNovelWords},
                {RetroWords, &kRetroWords},
                // Card words belong to U, which is T without the store categories; the
                // same automaton serves both (see classify_mask).
                {CardWords, &kCardWords}};
};

const Matchers& matchers() {
  // Built by the first call; the language makes concurrent first calls wait for that one
  // construction. Sharing the object afterwards works because run is const and keeps its position
  // in the caller's variable.
  static const Matchers m;
  return m;
}

// ---------------------------------------------------------------------------------------
// UTF-8 and Unicode helpers.

constexpr char32_t kBad = 0xFFFFFFFF;

// Decodes the scalar value starting at text[i]; `len` gets its byte length (1 for a
// byte that does not start a valid sequence, which decodes as kBad).
char32_t decode(std::string_view text, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t n;
  char32_t cp;
  // Bytes 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms,
  // so lead bytes begin at 0xC2. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return kBad;
  }
  // A sequence cut off by the end of the text is bad. The test also keeps the reads in the loop
  // below inside `text`.
  if (i + n > text.size()) return kBad;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return kBad;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, surrogates and values above U+10FFFF, which the lead byte alone does
  // not rule out. E0 80 80, for instance, passes the loop with cp = 0 and is refused here.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return kBad;
  }
  // Set only on success. The failing returns leave `len` at 1, so a caller that advances by `len`
  // always makes progress.
  len = n;
  return cp;
}

// The inverse of decode: U+00E9 becomes 0xC0 | 3 = C3 and 0x80 | 0x29 = A9. The value is not
// checked, so kBad has to be filtered out first, as append_lower does.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A binary search, so kLowerPairs must be sorted by `from`. A scalar without an entry comes back
// unchanged.
char32_t lower_scalar(char32_t cp) {
  const auto* first = unicode::kLowerPairs;
  const auto* last = unicode::kLowerPairs + unicode::kLowerPairCount;
  const auto* it = std::lower_bound(
      first, last, cp, [](const unicode::LowerPair& p, char32_t v) { return p.from < v; });
  return it != last && it->from == cp ? it->to : cp;
}

// The scalar value just before byte position `end` (kBad when there is none or it is not
// valid UTF-8).
char32_t decode_before(std::string_view text, std::size_t end) {
  if (end == 0) return kBad;
  // Steps back over continuation bytes, but to no more than four bytes before `end`, the longest
  // UTF-8 sequence.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  std::size_t len = 0;
  const char32_t cp = decode(text, start, len);
  // The sequence must end exactly at `end`. Take 'A' followed by a stray 0x80, with `end` = 2: the
  // walk reaches 'A', which decodes with length 1, and 0 + 1 is not 2, so the result is kBad.
  return start + len == end ? cp : kBad;
}

// The search texts of a game. T is built once; N, D, G, C and P are its pieces, and U
// is T's part before C (N, D and G with their spaces) followed by P.
struct SearchTexts {
  // The views below point into this string, so it must be complete before they are taken and stay
  // unchanged while they are used.
  std::string t;
  std::string_view n, d, g, c, p;
  std::string_view beforeC;  // "N D G "
  std::string_view fromC;    // "C P"
};

// Puts one space between neighbours and none at the ends; an empty list adds nothing. A phrase can
// therefore match across two parts: "card" followed by "game" reads as "card game".
void append_joined_lower(std::string& out, const std::vector<std::string>& parts) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(' ');
    append_lower(out, parts[i]);
  }
}

SearchTexts build_texts(const GameView& game) {
  SearchTexts x;
  std::size_t size = game.name.size() + game.shortDescription.size() + 8;
  for (const auto* list : {&game.genres, &game.categories, &game.publishers}) {
    for (const auto& s : *list) size += s.size() + 1;
  }
  // The extra eighth leaves room for text that grows when lowered: U+0130 goes from two bytes to
  // three. Too low a guess costs a reallocation, nothing more.
  x.t.reserve(size + size / 8);
  // Even elements are the starts and odd ones the ends of N, D, G, C and P. They are offsets
  // because appending may move the buffer. With the name "Kart 7", the genre "Racing" and nothing
  // else, N is 0 to 6, D is empty at 7, G is 8 to 14, C is empty at 15 and P at 16.
  std::size_t bounds[10];
  bounds[0] = 0;
  append_lower(x.t, game.name);
  bounds[1] = x.t.size();
  x.t.push_back(' ');
  bounds[2] = x.t.size();
  append_lower(x.t, game.shortDescription);
  bounds[3] = x.t.size();
  x.t.push_back(' ');
  bounds[4] = x.t.size();
  append_joined_lower(x.t, game.genres);
  bounds[5] = x.t.size();
  x.t.push_back(' ');
  bounds[6] = x.t.size();
  append_joined_lower(x.t, game.categories);
  bounds[7] = x.t.size();
  x.t.push_back(' ');
  bounds[8] = x.t.size();
  append_joined_lower(x.t, game.publishers);
  bounds[9] = x.t.size();
  // Views are taken only from here on, after the last append.
  const std::string_view t = x.t;
  x.n = t.substr(bounds[0], bounds[1] - bounds[0]);
  x.d = t.substr(bounds[2], bounds[3] - bounds[2]);
  x.g = t.substr(bounds[4], bounds[5] - bounds[4]);
  x.c = t.substr(bounds[6], bounds[7] - bounds[6]);
  x.p = t.substr(bounds[8], bounds[9] - bounds[8]);
  // Keeps the space after G, so that reading P straight after it gives U with the right spacing.
  // The space after C belongs to fromC.
  x.beforeC = t.substr(0, bounds[6]);
  x.fromC = t.substr(bounds[6]);
  return x;
}

// The bit position is the numeric value of the category; classify_game reads the mask back the
// same way.
constexpr CategoryMask cat(Category c) {
  return CategoryMask{1} << static_cast<unsigned>(c);
}

}  // namespace

// The table is indexed by the enum value, so its order must be that of Category: a swapped pair
// would still compile and mislabel games. There is no range check, so `c` must be a real category.
std::string_view category_id(Category c) {
  static constexpr std::array<std::string_view, kCategoryCount> kIds = {
      "indie",   "racing", "multiplayer",    "rts",      "aaa",  "soulslike", "farming",
      "sandbox", "horror", "card_roguelike", "fighting", "idle", "fps",       "rhythm",
      "puzzle",  "anime",  "galgame",        "retro"};
  return kIds[static_cast<std::size_t>(c)];
}

// Appends instead of returning a string, so that build_texts can put all the pieces into one
// buffer. The result can be longer than the input, and offsets into one need not fit the other.
void append_lower(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    // U+3000..U+9FFF (CJK, kana, full-width punctuation): no case, copied as they are.
    if (b >= 0xE3 && b <= 0xE9 && i + 2 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xC0) == 0x80) {
      // E3 80 80 is U+3000 and E9 BF BF is U+9FFF, so the lead byte and two continuation bytes
      // settle the range without decoding.
      out.append(text.data() + i, 3);
      i += 3;
      continue;
    }
    std::size_t len = 0;
    const char32_t cp = decode(text, i, len);
    if (cp == kBad) {
      // An invalid byte is kept as it is. `len` is 1 here, so the next byte gets its own chance to
      // start a sequence.
      out.push_back(static_cast<char>(b));
    } else if (cp >= 0x2E80 && cp < 0xA640) {
      // CJK and kana: no case at all.
      out.append(text.substr(i, len));
    } else if (cp == 0x130) {
      // LATIN CAPITAL LETTER I WITH DOT ABOVE lowers to two characters.
      out.append("i\xCC\x87");
    } else {
      append_utf8(out, lower_scalar(cp));
    }
    i += len;
  }
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lower(out, text);
  return out;
}

bool is_letter_or_digit(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  if (cp == kBad) return false;
  const auto* first = unicode::kAlnumRanges;
  const auto* last = unicode::kAlnumRanges + unicode::kAlnumRangeCount;
  // Finds the first range that starts after cp, so only the range before it can contain cp; this
  // needs kAlnumRanges sorted and free of overlaps. With ranges 10 to 20 and 30 to 40, the value
  // 25 finds the second, steps back to the first and fails because 25 > 20. If cp lies before the
  // first range, there is nothing to step back to.
  const auto* it = std::upper_bound(
      first, last, cp, [](char32_t v, const unicode::Range& r) { return v < r.first; });
  return it != first && cp <= (it - 1)->last;
}

// Used for "rts" and "ys", which as plain substrings would hit "parts" and "days". The comparison
// is by bytes, so a lower-case word needs lower-cased text. The ends of the text and invalid bytes
// count as boundaries.
bool has_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  // A piece equals the word exactly when an occurrence has no letter or digit on
  // either side.
  for (std::size_t pos = text.find(word); pos != std::string_view::npos;
       pos = text.find(word, pos + 1)) {
    // A rejected occurrence does not end the search. In "sports rts" the hit at 3 follows an 'o',
    // so the search resumes at 4 and accepts the one at 7.
    if (is_letter_or_digit(decode_before(text, pos))) continue;
    const std::size_t end = pos + word.size();
    if (end < text.size()) {
      std::size_t len = 0;
      if (is_letter_or_digit(decode(text, end, len))) continue;
    }
    return true;
  }
  return false;
}

// Takes the first four digits in a row that make a plausible year, wherever they stand, so the
// order of day, month and year does not matter. Text without such digits gives nullopt.
std::optional<int> release_year(std::string_view date) {
  const auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  for (std::size_t i = 0; i + 4 <= date.size(); ++i) {
    if (digit(date[i]) && digit(date[i + 1]) && digit(date[i + 2]) && digit(date[i + 3])) {
      const int year = (date[i] - '0') * 1000 + (date[i + 1] - '0') * 100 +
                       (date[i + 2] - '0') * 10 + (date[i + 3] - '0');
      // A value out of range only moves the window on by one byte: "12015" yields 1201, which is
      // refused, and then 2015.
      if (year >= 1970 && year <= 2100) return year;
    }
  }
  return std::nullopt;
}

// Must give the same mask as classify_mask_reference. Searches are skipped only where their result
// could not change a rule.
CategoryMask classify_mask(const GameView& game) {
  const Matchers& m = matchers();
  const SearchTexts x = build_texts(game);
  // Genres and name are searched first: they are all the early return needs, and they decide which
  // of the later searches can be left out.
  const std::uint64_t g = m.g.run(x.g);
  const std::uint64_t n = m.n.run(x.n);
  // Tools, wallpapers and aim trainers are programs, not games of any category.
  if ((g & bit(SoftwareGenres)) || (n & bit(ExcludedNames))) return 0;
  const std::uint64_t c = m.c.run(x.c);
  // T in two steps so that U can branch off after "N D G ": U's matches are those of
  // the first step plus those of P read on from the same state.
  std::size_t state = 0;
  // Leaves `state` where "N D G " ends, the point from which both T and U go on.
  const std::uint64_t tBeforeC = m.t.run(x.beforeC, state);
  std::uint64_t u = tBeforeC & bit(CardWords);
  // The card rule is already settled when a card word came before C or the name is a listed one,
  // so P is read for U only otherwise.
  if (!u && !(n & bit(CardNames))) {
    // A copy, because run moves its state on and T still has to continue from the old one. With G
    // "card", C "solo" and P "game co", T reads "card solo game co" but U reads "card game co", so
    // only U contains "card game".
    std::size_t uState = state;
    u = m.t.run(x.p, uState) & bit(CardWords);
  }
  // The card bit is masked out because C may have set it, and U leaves C out; `u` alone answers
  // for card words.
  const std::uint64_t t = (tBeforeC | m.t.run(x.fromC, state)) & ~bit(CardWords);
  // A game without a current price counts as 0, so the price conditions at 100 and 198 both fail.
  const double price = game.currentPrice ? game.currentPrice->finalPrice : 0.0;
  const bool indieGenre = g & bit(IndieGenres);
  // D and P are read only when a rule still depends on them.
  const bool racingNeedsD =
      (g & bit(RacingGenres)) && !(n & bit(RacingFlagshipNames)) && !(n & bit(RacingNames));
  // Stays 0 when D is not read. That happens without a racing genre, where D cannot count, or when
  // the name has already decided the rule.
  const std::uint64_t d = racingNeedsD ? m.d.run(x.d) : 0;
  const bool aaaNeedsP = !(n & bit(BlockbusterNames)) && !indieGenre && price >= 100.0;
  // Stays 0 when a listed name already gives Aaa, or when an indie genre or a price under 100
  // rules out both price-based ways to it.
  const std::uint64_t p = aaaNeedsP ? m.p.run(x.p) : 0;

  CategoryMask out = 0;
  const auto add = [&](Category k, bool holds) {
    if (holds) out |= cat(k);
  };
  add(Category::Indie, indieGenre);
  add(Category::Racing, (n & bit(RacingFlagshipNames)) ||
                            ((g & bit(RacingGenres)) &&
                             ((n & bit(RacingNames)) || (d & bit(RacingDescriptionWords)))));
  add(Category::Multiplayer,
      (g & bit(MultiplayerGenres)) || (c & bit(MultiplayerTags)) || (t & bit(MultiplayerWords)));
  // With a strategy genre, any real-time word, franchise or the separate word "rts" will do;
  // without one, only a franchise counts, so a passing "rts" in a description is not enough.
  if (g & bit(StrategyGenres)) {
    add(Category::Rts,
        (t & bit(RealTimeStrategyWords)) || (t & bit(StrategyFranchises)) || has_word(x.t, "rts"));
  } else {
    add(Category::Rts, t & bit(StrategyFranchises));
  }
  // Also false when P was not read; the conditions that skip P make the rule below come out the
  // same either way.
  const bool major = p & bit(MajorPublishers);
  // Without a listed name or an indie genre, 150 is enough with a major publisher but not without
  // one; 200 without a major publisher needs one of the blockbuster genres as well.
  add(Category::Aaa, (n & bit(BlockbusterNames)) || (major && !indieGenre && price >= 100.0) ||
                         (!major && (g & bit(BlockbusterGenres)) && price >= 198.0 && !indieGenre));
  add(Category::Soulslike, (n & bit(SoulslikeNames)) || (t & bit(SoulslikeWords)));
  add(Category::Farming, (n & bit(FarmingNames)) || (t & bit(FarmingWords)));
  add(Category::Sandbox, (n & bit(SandboxNames)) || (t & bit(SandboxWords)));
  add(Category::Horror, (n & bit(HorrorNames)) || (t & bit(HorrorWords)));
  add(Category::CardRoguelike, (n & bit(CardNames)) || (u & bit(CardWords)));
  // Tests G and C separately instead of `t`, because `t` covers the description too and its
  // matcher has no fighting list.
  add(Category::Fighting,
      (n & bit(FightingNames)) || (g & bit(FightingWords)) || (c & bit(FightingWords)));
  add(Category::Idle, (n & bit(IdleNames)) || (t & bit(IdleWords)));
  add(Category::Fps, (n & bit(ShooterNames)) || (g & bit(ShooterWords)) || (c & bit(ShooterWords)));
  add(Category::Rhythm, (n & bit(RhythmNames)) || (t & bit(RhythmWords)));
  add(Category::Puzzle, (n & bit(PuzzleNames)) || (t & bit(PuzzleWords)));
  add(Category::Anime, (n & bit(AnimeNames)) || (t & bit(AnimeWords)) || has_word(x.t, "ys"));
  add(Category::Galgame, (n & bit(VisualNovelNames)) || (t & bit(VisualNovelWords)));
  // 2008 counts as retro and 2009 does not. A date without a usable year leaves the decision to
  // the words alone.
  const auto year = release_year(game.releaseDate);
  add(Category::Retro, (year && *year < 2009) || (t & bit(RetroWords)));
  return out;
}

namespace {

// One search per entry, stopping at the first hit; this is the plain meaning that ListMatcher has
// to reproduce.
bool contains_any(std::string_view text, const Words& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

std::string lower_joined(const std::vector<std::string>& parts) {
  std::string out;
  append_joined_lower(out, parts);
  return out;
}

}  // namespace

// Builds the same texts as separate strings and evaluates the rules in full, without shared states
// or skipped searches. That makes it the simpler statement of the rules to compare classify_mask
// with.
CategoryMask classify_mask_reference(const GameView& game) {
  const std::string n = lower_text(game.name);
  const std::string d = lower_text(game.shortDescription);
  const std::string g = lower_joined(game.genres);
  const std::string c = lower_joined(game.categories);
  const std::string p = lower_joined(game.publishers);
  const std::string t = n + " " + d + " " + g + " " + c + " " + p;
  // T without C, so a card word that appears only in the store categories does not count.
  const std::string u = n + " " + d + " " + g + " " + p;
  if (contains_any(g, kSoftwareGenres) || contains_any(n, kExcludedNames)) return 0;
  const double price = game.currentPrice ? game.currentPrice->finalPrice : 0.0;
  const bool indieGenre = contains_any(g, kIndieGenres);
  const bool major = contains_any(p, kMajorPublishers);
  const auto year = release_year(game.releaseDate);
  // The position in this array becomes the bit number below, so the rules must stand in the order
  // of Category, like the ids in category_id.
  const bool rules[kCategoryCount] = {
      indieGenre,
      contains_any(n, kRacingFlagshipNames) ||
          (contains_any(g, kRacingGenres) &&
           (contains_any(n, kRacingNames) || contains_any(d, kRacingDescriptionWords))),
      contains_any(g, kMultiplayerGenres) || contains_any(c, kMultiplayerTags) ||
          contains_any(t, kMultiplayerWords),
      contains_any(g, kStrategyGenres)
          ? contains_any(t, kRealTimeStrategyWords) || has_word(t, "rts") ||
                contains_any(t, kStrategyFranchises)
          : contains_any(t, kStrategyFranchises),
      contains_any(n, kBlockbusterNames) || (major && !indieGenre && price >= 100.0) ||
          (!major && contains_any(g, kBlockbusterGenres) && price >= 198.0 && !indieGenre),
      contains_any(n, kSoulslikeNames) || contains_any(t, kSoulslikeWords),
      contains_any(n, kFarmingNames) || contains_any(t, kFarmingWords),
      contains_any(n, kSandboxNames) || contains_any(t, kSandboxWords),
      contains_any(n, kHorrorNames) || contains_any(t, kHorrorWords),
      contains_any(n, kCardNames) || contains_any(u, kCardWords),
      contains_any(n, kFightingNames) || contains_any(g, kFightingWords) ||
          contains_any(c, kFightingWords),
      contains_any(n, kIdleNames) || contains_any(t, kIdleWords),
      contains_any(n, kShooterNames) || contains_any(g, kShooterWords) ||
          contains_any(c, kShooterWords),
      contains_any(n, kRhythmNames) || contains_any(t, kRhythmWords),
      contains_any(n, kPuzzleNames) || contains_any(t, kPuzzleWords),
      contains_any(n, kAnimeNames) || contains_any(t, kAnimeWords) || has_word(t, "ys"),
      contains_any(n, kVisualNovelNames) || contains_any(t, kVisualNovelWords),
      (year && *year < 2009) || contains_any(t, kRetroWords),
  };
  CategoryMask out = 0;
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    if (rules[i]) out |= CategoryMask{1} << i;
  }
  return out;
}

// Ids come out in the order of Category, whichever rule matched first. Software and excluded names
// give an empty list, as do games that match no rule.
std::vector<std::string> classify_game(const GameView& game) {
  const CategoryMask mask = classify_mask(game);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    if (mask & (CategoryMask{1} << i)) ids.emplace_back(category_id(static_cast<Category>(i)));
  }
  return ids;
}

}  // namespace kelvora
