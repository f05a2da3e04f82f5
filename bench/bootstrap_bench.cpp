// Times the whole get_bootstrap work — game views, title report, compact JSON — for a
// typical and a collector library, side by side with Node's JSON.stringify of the very
// same payload (parsed once in Node, then stringified). Each side reports its best of
// several runs: the machine may be shared, and the best run is the one least disturbed.
//
//   kelvora-bench-bootstrap [--runs N] [--only typical|collector]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "commands/bootstrap.hpp"
#include "store/game_view.hpp"
#include "titles/titles.hpp"

namespace fs = std::filesystem;
using namespace kelvora;

namespace {

// Builds an invented game library in memory, times each stage that turns it into the page's JSON,
// and prints one table row per library size with Node's figure beside it. make_library fills a
// store from a seeded generator; main then runs the stages over that store, which the timed code
// only reads, and keeps the smallest time of each. The last JSON text is written to a temporary
// file so that node_stringify_ms can hand the same payload to Node. A second row times the smaller
// first answer. This fixed time, in epoch seconds, stands in for the current time throughout.
constexpr std::int64_t kNow = 1'760'000'000;

// The three shares are probabilities from 0 to 1, compared with a draw in [0, 1), so a share of
// 1.0 gives the entry to each game.
struct LibraryShape {
  const char* name;
  std::size_t games;
  std::size_t historyPoints;
  double metadataShare;
  double priceShare;
  double overrideShare;
};

// The list must not be empty: size() - 1 is unsigned and would wrap round to a huge upper bound.
template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& v) {
  return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
}

// Store texts close to what the store sends: mixed Chinese and English, names that hit
// the keyword lists and names that hit nothing.
PersistedStore make_library(const LibraryShape& shape) {
  // The fixed seed makes repeated calls with one shape build the same library. All the draws below
  // share this generator, so adding, removing or reordering one changes the data that follows it
  // and makes timings hard to compare with earlier ones.
  std::mt19937 rng(7);
  const std::vector<std::string> names = {
      "Stardew Valley",  "Counter-Strike 2", "ELDEN RING",
      "Terraria",        "Slay the Spire",   "Hollow Knight",
      "Persona 5 Royal", "Forza Horizon 5",  "Clannad",
      "Portal 2",        "黑神话：悟空",     "戴森球计划",
      "Cookie Clicker",  "Muse Dash",        "Outlast",
      "Tekken 8",        "Quiet Harbor",     "The Long Road",
      "Sky Garden",      "星露谷物语",       "Total War: WARHAMMER III"};
  const std::vector<std::vector<std::string>> genreSets = {{"动作", "冒险"},
                                                           {"独立", "角色扮演"},
                                                           {"策略"},
                                                           {"模拟", "独立"},
                                                           {"竞速", "体育"},
                                                           {"Action", "RPG"},
                                                           {"Indie", "Casual"},
                                                           {"大型多人在线", "免费开玩"},
                                                           {"休闲"}};
  const std::vector<std::vector<std::string>> categorySets = {
      {"单人", "Steam 成就", "完全支持控制器", "Steam 云"},
      {"多人", "在线玩家对战", "在线合作", "Steam 集换式卡牌", "应用内购买"},
      {"单人", "家庭共享", "远程畅玩", "Steam 排行榜"},
      {"Single-player", "Online Co-op", "Steam Achievements", "Full controller support"}};
  const std::vector<std::string> publishers = {
      "Valve",   "Bandai Namco Entertainment", "Team Cherry", "ConcernedApe",
      "Ubisoft", "Paradox Interactive",        "游戏科学",    "Tiny Studio"};
  const std::vector<std::string> descriptions = {
      "在这片被遗忘的大陆上，你将踏上一段充满未知的旅程：探索广阔的世界，结识形形色色的伙伴，"
      "面对强大的敌人，并在每一次选择中书写属于自己的故事。A sprawling adventure with "
      "crafting, exploration and a hand-drawn world.",
      "和朋友一起联机开黑，在不断变化的战场上配合作战。Team up with friends in fast rounds of "
      "tactical play, unlock new gear and climb the ranked ladder season after season.",
      "经营你的农场，种田、养殖、钓鱼，和镇上的居民交朋友。A relaxing farm sim about "
      "planting crops, raising animals and building a life in a small valley town."};
  const std::vector<std::string> dates = {"2022 年 2 月 25 日", "2016 年 2 月 27 日", "Nov 3, 2009",
                                          "2004 年 11 月 16 日", "即将推出"};

  PersistedStore s = fresh_store(kNow - 400 * 86400);
  s.settings.steamId = "76561198000000000";
  s.settings.apiKey = "0123456789ABCDEF0123456789ABCDEF";
  s.profile = PlayerProfile{"76561198000000000", "收藏家",
                            "https://avatars.steamstatic.com/abcdef_medium.jpg",
                            "https://steamcommunity.com/id/collector/"};
  s.sync = SyncMeta{kNow - 3600, static_cast<std::uint32_t>(shape.games), "steam-web-api", 1834};

  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // One range serves several fields, which scale it down by dividing or multiplying the draw.
  std::uniform_int_distribution<std::uint32_t> minutes(0, 20000);
  for (std::size_t i = 0; i < shape.games; ++i) {
    // Ids run 10, 20, 30 and so on. They are unique, so the emplace calls below do not meet an
    // existing key.
    const std::uint32_t appId = 10 + static_cast<std::uint32_t>(i) * 10;
    const std::string key = app_key(appId);
    StoredGame g;
    g.appId = appId;
    g.name = pick(rng, names) + " " + std::to_string(i);
    // About three games in ten are unplayed. The second draw happens only for the others, so the
    // number of draws per game varies.
    g.playtimeMinutes = unit(rng) < 0.3 ? 0 : minutes(rng);
    // The recent figure is at most 20000 / 50 = 400 minutes and is capped by the total, so an
    // unplayed game gets 0 here too.
    g.playtime2weeksMinutes = std::min<std::uint32_t>(g.playtimeMinutes, minutes(rng) / 50);
    // A played game was last used up to 20000 * 500 = 10,000,000 seconds before kNow, about 115
    // days; 0 marks one without any play.
    g.lastPlayed = g.playtimeMinutes ? kNow - static_cast<std::int64_t>(minutes(rng)) * 500 : 0;
    g.firstSeenAt = kNow - 300 * 86400;
    s.games.push_back(g);
    if (unit(rng) < shape.metadataShare) {
      AppMetadata m;
      m.genres = pick(rng, genreSets);
      m.categories = pick(rng, categorySets);
      m.shortDescription = pick(rng, descriptions);
      m.releaseDate = pick(rng, dates);
      m.developers = {pick(rng, publishers)};
      m.publishers = {pick(rng, publishers)};
      m.fetchedAt = kNow - 86400;
      s.metadata.emplace(key, std::move(m));
    }
    if (unit(rng) < shape.priceShare) {
      // Rounding the scaled draw to a whole number before dividing by 100 gives a price from 0 to
      // 300 with two decimals.
      const double initial = std::round(unit(rng) * 30000.0) / 100.0;
      const std::uint32_t discount = unit(rng) < 0.3 ? 50 : 0;
      // The discount is a whole percentage, and rounding happens in hundredths: 80.40 at 50 off
      // gives 80.40 * 50 = 4020, then 40.20. With no discount the result equals the initial price.
      s.prices.emplace(key, PriceSnapshot{std::round(initial * (100 - discount)) / 100.0, initial,
                                          discount, "CNY", kNow - 86400});
    }
    if (unit(rng) < shape.overrideShare) {
      s.overrides.emplace(key, GameOverride{std::round(unit(rng) * 30000.0) / 100.0, "2023-06-21"});
    }
    std::vector<HistoryPoint> points;
    points.reserve(shape.historyPoints);
    // Playtime in the history is a running total, so it does not fall from one point to the next;
    // a day adds 0 to 200 minutes.
    std::uint32_t total = 0;
    for (std::size_t d = 0; d < shape.historyPoints; ++d) {
      total += minutes(rng) / 100;
      // Points go in oldest first, one day apart. With 60 points the first lies 60 days before
      // kNow plus an hour, and the last 23 hours before kNow.
      points.push_back(
          {kNow - static_cast<std::int64_t>(shape.historyPoints - d) * 86400 + 3600, total});
    }
    s.history.emplace(key, std::move(points));
  }
  return s;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Needs at least one value, since an empty list has no element to dereference. main ensures this
// by raising runs to 1 or more and recording each run after the warm-up.
double best(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// Node: parse the payload once, then time JSON.stringify `runs` times; prints the best.
bool node_stringify_ms(const fs::path& file, int runs, double& ms) {
  // The script goes to the shell inside double quotes, so it uses only single quotes itself. It
  // makes runs + 1 passes and t.shift() drops the first as warm-up, matching the C++ side. Adding
  // up the lengths keeps the results in use, and dividing nanoseconds by 1e6 gives milliseconds.
  const std::string script =
      "const fs=require('fs');const v=JSON.parse(fs.readFileSync(process.argv[1],'utf8'));"
      "const t=[];let n=0;for(let i=0;i<" +
      std::to_string(runs + 1) +
      ";i++){"
      "const a=process.hrtime.bigint();const s=JSON.stringify(v);n+=s.length;"
      "t.push(Number(process.hrtime.bigint()-a)/1e6);}"
      "t.shift();console.log(Math.min(...t).toFixed(3));";
  const std::string cmd = "node -e \"" + script + "\" '" + file.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  // popen starts a shell, so a missing node does not show here but as no output or a non-zero exit
  // status below.
  if (!p) return false;
  char buf[64] = {};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  // pclose waits for the child and frees the stream, so it comes before any return that depends on
  // what was read.
  const int rc = ::pclose(p);
  if (!got || rc != 0) return false;
  ms = std::strtod(buf, nullptr);
  // strtod gives 0 for text that is not a number. Rejecting 0 also protects the caller, which
  // divides by this value.
  return ms > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, so such a value, like 0 or a negative one,
      // becomes a single run.
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--only typical|collector]\n", argv[0]);
      return 2;
    }
  }
  const LibraryShape shapes[] = {
      {"typical", 1000, 60, 0.8, 0.8, 0.1},
      {"collector", 10000, 120, 1.0, 1.0, 0.2},
  };
  const fs::path dir =
      fs::temp_directory_path() / ("kelvora-bench-bootstrap-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int status = 0;
  std::printf("%-10s %7s %9s %9s %9s %9s %10s %10s %7s\n", "library", "games", "views ms",
              "titles ms", "json ms", "total ms", "json MB", "node ms", "ratio");
  for (const auto& shape : shapes) {
    if (!only.empty() && only != shape.name) continue;
    const PersistedStore store = make_library(shape);
    BootstrapInputs in{"/data/kelvora-data.json", false, "1.0.0", kNow, 123456};
    std::vector<double> views, titles, json, total;
    std::string text;
    for (int r = 0; r < runs + 1; ++r) {  // the first run warms up
      auto t0 = std::chrono::steady_clock::now();
      const auto t = t0;
      // The views and the report are timed apart only to fill their own columns. build_bootstrap
      // does this work again, so these two times stay out of the total.
      auto gv = build_game_views(store);
      const double a = ms_since(t0);
      t0 = std::chrono::steady_clock::now();
      auto report = compute_titles(gv, kNow);
      const double b = ms_since(t0);
      // The whole command path: build_bootstrap does the views and the report itself.
      t0 = std::chrono::steady_clock::now();
      const BootstrapPayload payload = build_bootstrap(store, in);
      const double build = ms_since(t0);
      t0 = std::chrono::steady_clock::now();
      text = bootstrap_json(payload);
      const double c = ms_since(t0);
      (void)t;
      if (r == 0) continue;
      views.push_back(a);
      titles.push_back(b);
      json.push_back(c);
      // The total is the build plus the JSON of the same run. Each column takes its own minimum,
      // perhaps from different runs, so the columns need not add up to the total.
      total.push_back(build + c);
    }
    const fs::path file = dir / (std::string(shape.name) + "-bootstrap.json");
    // The unnamed stream closes at the end of this statement, so the file is completely written
    // before Node opens it.
    std::ofstream(file, std::ios::binary) << text;
    double nodeMs = 0;
    const bool haveNode = node_stringify_ms(file, runs, nodeMs);
    const double tot = best(total);
    // The row is left without a line end; one of the two branches below finishes it.
    std::printf("%-10s %7zu %9.2f %9.2f %9.2f %9.2f %10.2f ", shape.name, shape.games, best(views),
                best(titles), best(json), tot, static_cast<double>(text.size()) / 1e6);
    if (haveNode) {
      std::printf("%10.2f %7.3f\n", nodeMs, tot / nodeMs);
    } else {
      std::printf("%10s %7s\n", "n/a", "n/a");
      // Without a Node figure there is no ratio, so the program exits with 1, though the remaining
      // libraries are still measured.
      status = 1;
    }

    // The page's first question: no histories, no descriptions, the games as rows.
    BootstrapInputs lean = in;
    lean.parts = {.history = false, .descriptions = false};
    std::vector<double> leanTotal;
    std::string leanText;
    for (int r = 0; r < runs + 1; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      // Build and JSON are timed as one piece here, and the result appears under the total column
      // of the row above.
      leanText = bootstrap_json(build_bootstrap(store, lean), GameLayout::Rows);
      if (r > 0) leanTotal.push_back(ms_since(t0));
    }
    std::printf("%-10s %7s %9s %9s %9s %9.2f %10.2f   (first answer: lean, rows)\n", "", "", "", "",
                "", best(leanTotal), static_cast<double>(leanText.size()) / 1e6);
  }
  std::printf(
      "ratio = our whole get_bootstrap (views + titles + compact JSON) / Node's "
      "JSON.stringify of the same payload; goal for the collector library: <= 0.5\n");
  // The error_code overload keeps a failed clean-up from throwing, and the exit status does not
  // depend on it.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
