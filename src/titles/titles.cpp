/*
 * Turns a list of games into a TitleReport: totals, category shares, library-wide traits, a
 * primary title, up to two secondary ones, the state of the library's titles and a summary text.
 * The steps of compute_titles build on each other: classify_mask yields minutes per category, the
 * sorted shares feed the trait checks, and traits and shares together choose titles through
 * pick_title and build_title_card. The shorter overloads only supply the clock and the embedded
 * library. Games and library are read, not changed.
 */
#include "titles/titles.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "titles/classify.hpp"

namespace kelvora {

namespace {

// Share of the total playtime from which a category counts as strong; the omnivore trait needs
// kOmnivoreMinStrong such categories.
constexpr double kStrongShare = 0.08;
constexpr double kOmnivoreMaxTopShare = 0.36;
constexpr std::size_t kOmnivoreMinStrong = 4;
constexpr std::uint32_t kOmnivoreMinTopMinutes = 600;
// With fewer games than this, omnivore and a primary dust title are out of reach, and a secondary
// dust title also needs kDustSecondarySmallLibraryGames games.
constexpr std::size_t kSmallLibrary = 8;
constexpr std::uint64_t kDustSecondaryZeroGames = 4;
constexpr double kDustSecondaryRatio = 0.2;
constexpr std::size_t kDustSecondarySmallLibraryGames = 5;
constexpr std::uint64_t kDustPrimaryZeroGames = 8;
constexpr double kDustPrimaryRatio = 0.45;
constexpr std::uint64_t kShortPlayedGames = 6;
// Minutes per played game, so 240 is four hours; untouched games do not pull the average down.
constexpr double kShortMaxAverage = 240.0;
constexpr std::size_t kMaxSecondary = 2;
// Used for the summary sentence alone and independent of the dust titles: 2 untouched games out of
// 4 give 0.5 and can bring up the sentence, although a dust title needs at least 4 untouched
// games.
constexpr double kDustSentenceRatio = 0.35;

constexpr std::string_view kOmnivore = "omnivore";
constexpr std::string_view kDust = "dust";
constexpr std::string_view kShort = "short";

// Minutes as a whole number: half away from zero, clamped to the u32 range.
std::uint32_t rounded_minutes(double m) {
  const double r = std::round(m);
  // Negated so that NaN gives 0 along with zero and negative values. Both range checks must come
  // before the cast, which is undefined for values a u32 cannot hold.
  if (!(r > 0.0)) return 0;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// Later definitions win when ids repeat.
const TitleCategoryDef* find_category(const TitleLibraryFile& library, std::string_view id) {
  for (auto it = library.categories.rbegin(); it != library.categories.rend(); ++it) {
    if (it->id == id) return &*it;
  }
  return nullptr;
}

// Searches from the back like find_category, so both settle on the same definition when ids
// repeat. A missing id gives the size, one past the last valid index.
std::size_t category_index(const TitleLibraryFile& library, std::string_view id) {
  // The test happens before the decrement, so index 0 is still visited and the unsigned counter
  // ends the loop without being used after it wraps.
  for (std::size_t i = library.categories.size(); i-- > 0;) {
    if (library.categories[i].id == id) return i;
  }
  return library.categories.size();
}

// Thresholds on v are minutes: 7200 is 120 hours, 3600 is 60 and 900 is 15. Galgame at 1000
// minutes misses 3600 but passes 900, which gives tier 2. Dust looks at the ratio w instead, and a
// category not named here gets tier 1.
std::uint32_t tier_for(std::string_view category, double v, double w) {
  if (category == "aaa") return v >= 7200.0 ? 1 : 2;
  if (category == "indie" || category == "farming" || category == "soulslike") {
    return v >= 3600.0 ? 1 : 2;
  }
  if (category == "galgame") return v >= 3600.0 ? 1 : (v >= 900.0 ? 2 : 3);
  if (category == kDust) return w >= 0.65 ? 1 : 2;
  return 1;
}

}  // namespace

double round3(double x) {
  return std::round(x * 1000.0) / 1000.0;
}

std::string group_thousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in front of a digit when the digits left, itself included, are a multiple of
    // three: in "3629" that is index 1. The i > 0 test keeps "100" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string whole_percent_text(double x) {
  // NaN and the infinities have no long long value, so they must not reach the cast below.
  if (!std::isfinite(x)) return "0";
  double r = std::round(x);
  // std::round sends halves away from zero, so exact halves are redone through x / 2: 2.5 becomes
  // 2 * round(1.25) = 2, and 3.5 becomes 2 * round(1.75) = 4.
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  if (r == 0.0) r = 0.0;  // no "-0"
  return std::to_string(static_cast<long long>(r));
}

// The result points into library.titles, so it is valid only while that vector lives unchanged.
const TitleDef* pick_title(const TitleLibraryFile& library, std::string_view category, double v,
                           double w) {
  const std::uint32_t tier = tier_for(category, v, w);
  const TitleDef* any = nullptr;
  for (const auto& t : library.titles) {
    if (t.category != category) continue;
    if (t.tier == tier) return &t;
    if (!any) any = &t;
  }
  return any;
}

TitleCard build_title_card(const TitleLibraryFile& library, const TitleDef& title,
                           std::uint32_t minutes, double share) {
  TitleCard card;
  card.id = title.id;
  card.category = title.category;
  // A title may name a category the library does not define; the card is still built, with label
  // and accent left empty.
  if (const auto* c = find_category(library, title.category)) {
    card.categoryLabel = c->label;
    card.accent = c->accent;
  }
  card.name = title.name;
  card.description = title.description;
  card.minutes = minutes;
  card.share = round3(share);
  return card;
}

std::optional<CategoryShare> build_category_share(const TitleLibraryFile& library,
                                                  std::string_view id, double m,
                                                  std::uint64_t totalMinutes) {
  const auto* c = find_category(library, id);
  // Under half a minute would round to 0 minutes. The sums from compute_titles are at least 1, so
  // there only a category missing from the library is turned away.
  if (!c || m < 0.5) return std::nullopt;
  CategoryShare s;
  s.id = c->id;
  s.label = c->label;
  s.accent = c->accent;
  s.minutes = rounded_minutes(m);
  // A game adds its minutes to a category at most once, so compute_titles never passes more than
  // the total; the cap holds the range for other callers.
  s.share = totalMinutes == 0 ? 0.0 : round3(std::min(m / static_cast<double>(totalMinutes), 1.0));
  return s;
}

TitleReport compute_titles(const std::vector<GameView>& games, const TitleLibraryFile& library,
                           std::int64_t now) {
  TitleReport report;
  report.generatedAt = now;

  // 1. Library-wide figures.
  const std::size_t n = games.size();
  std::uint64_t tagged = 0;
  // 2. Category minutes, summed over the played games in rule order.
  std::array<std::uint64_t, kCategoryCount> running{};
  std::array<bool, kCategoryCount> seen{};
  for (const auto& g : games) {
    report.totalMinutes += g.playtimeMinutes;
    if (g.playtimeMinutes == 0) ++report.zeroGames;
    // Counted before the skip below because coverage is a fraction of all games, untouched ones
    // included.
    if (g.metadataUpdatedAt && (!g.genres.empty() || !g.categories.empty())) ++tagged;
    if (g.playtimeMinutes == 0) continue;
    const CategoryMask mask = classify_mask(g);
    for (std::size_t k = 0; k < kCategoryCount; ++k) {
      // Bit k of the mask, index k of both arrays and the Category with value k belong together.
      if (mask & (CategoryMask{1} << k)) {
        // A game in several categories adds its full minutes to each one, so shares can sum to
        // more than 1: a single game of 600 minutes in two categories gives both a share of 1.0.
        running[k] += g.playtimeMinutes;
        seen[k] = true;
      }
    }
  }
  report.playedGames = n - report.zeroGames;
  const double total = static_cast<double>(report.totalMinutes);
  // The thresholds below use this exact ratio and the report a rounded one: 0.4496 is shown as
  // 0.45 but does not reach kDustPrimaryRatio.
  const double w = n == 0 ? 0.0 : static_cast<double>(report.zeroGames) / static_cast<double>(n);
  report.zeroRatio = round3(w);
  report.coverage = n == 0 ? 0.0 : round3(static_cast<double>(tagged) / static_cast<double>(n));
  const double average =
      report.playedGames == 0 ? 0.0 : total / static_cast<double>(report.playedGames);
  const auto running_of = [&](std::string_view id) -> double {
    for (std::size_t k = 0; k < kCategoryCount; ++k) {
      if (seen[k] && category_id(static_cast<Category>(k)) == id) {
        return static_cast<double>(running[k]);
      }
    }
    return 0.0;
  };

  // 3. Category shares, most minutes first. Equal minutes keep the order of the
  // categories in the title library (the order the titles view shows them in).
  struct Entry {
    CategoryShare share;
    // The exact sum, while share.minutes is clamped to u32; the tier of a primary category title
    // is chosen from this one.
    double m;
    std::size_t order;
  };
  std::vector<Entry> entries;
  for (std::size_t k = 0; k < kCategoryCount; ++k) {
    if (!seen[k]) continue;
    const std::string_view id = category_id(static_cast<Category>(k));
    const double m = static_cast<double>(running[k]);
    // A category the library lacks drops out here, so it cannot become a title or count as strong.
    if (auto s = build_category_share(library, id, m, report.totalMinutes)) {
      entries.push_back({std::move(*s), m, category_index(library, id)});
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.share.minutes != b.share.minutes) return a.share.minutes > b.share.minutes;
    return a.order < b.order;
  });
  report.categories.reserve(entries.size());
  for (const auto& e : entries) report.categories.push_back(e.share);
  // Complete from here on and in the same order as entries, which is why s.front() and
  // entries.front() describe the same category further down.
  const auto& s = report.categories;

  // 4. Library-wide conditions.
  const std::size_t strong = static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](const CategoryShare& c) { return c.share >= kStrongShare; }));
  bool omnivore = false;
  bool dustSecondary = false;
  bool dustPrimary = false;
  // Omnivore and dustPrimary stay false in a small library. Five games with four untouched reach
  // dustSecondary; four games, all untouched, do not, because n is below 5.
  if (n < kSmallLibrary) {
    dustSecondary = report.zeroGames >= kDustSecondaryZeroGames &&
                    n >= kDustSecondarySmallLibraryGames && w >= kDustSecondaryRatio;
  } else {
    omnivore = !s.empty() && s.front().share <= kOmnivoreMaxTopShare &&
               strong >= kOmnivoreMinStrong && s.front().minutes >= kOmnivoreMinTopMinutes;
    dustSecondary = report.zeroGames >= kDustSecondaryZeroGames && w >= kDustSecondaryRatio;
    dustPrimary = report.zeroGames >= kDustPrimaryZeroGames && w >= kDustPrimaryRatio;
  }
  // Six played games with 1200 minutes in total average 200 and qualify.
  const bool shortPlay = report.playedGames >= kShortPlayedGames && average <= kShortMaxAverage;
  // The lower bound of 1 turns an empty list into 0 / 1 instead of 0 / 0.
  const double playedShare =
      static_cast<double>(report.playedGames) / static_cast<double>(std::max<std::size_t>(n, 1));

  // 5. Primary title.
  std::vector<std::string> used;
  const auto is_used = [&](std::string_view id) {
    return std::find(used.begin(), used.end(), id) != used.end();
  };
  std::optional<std::string> primaryCategory;
  double v = 0.0;
  // The order is the precedence: dust, then omnivore, then the category with the most minutes.
  // Only the last sets v, so a dust or omnivore card shows 0 minutes.
  if (dustPrimary) {
    primaryCategory = std::string(kDust);
  } else if (omnivore) {
    primaryCategory = std::string(kOmnivore);
  } else if (!s.empty()) {
    primaryCategory = s.front().id;
    v = entries.front().m;
  }
  if (primaryCategory) {
    // When the library has no title for the chosen category, primary stays empty; the next
    // candidate is not tried, and the category is not marked as used.
    if (const TitleDef* t = pick_title(library, *primaryCategory, v, w)) {
      double share;
      if (*primaryCategory == kOmnivore) {
        share = 1.0;
      } else if (*primaryCategory == kDust) {
        share = w;
      } else {
        share = v / std::max(total, 1.0);
      }
      report.primary = build_title_card(library, *t, rounded_minutes(v), share);
      used.push_back(t->category);
    }
  }

  // 7. Secondary titles.
  auto& secondary = report.secondary;
  // Walks from most minutes down. With the top category as primary, the second and third follow;
  // with dust or omnivore as primary, the top category is still free and comes first. A category
  // without titles takes no slot.
  for (const auto& c : s) {
    if (secondary.size() >= kMaxSecondary) break;
    if (is_used(c.id)) continue;
    if (const TitleDef* t = pick_title(library, c.id, c.minutes, w)) {
      secondary.push_back(build_title_card(library, *t, c.minutes, c.share));
      used.push_back(c.id);
    }
  }
  // Dust, and short after it, only fill slots the categories left open, so two category titles
  // above shut both out.
  if (secondary.size() < kMaxSecondary && dustSecondary && !is_used(kDust)) {
    if (const TitleDef* t = pick_title(library, kDust, 0.0, w)) {
      secondary.push_back(build_title_card(library, *t, 0, w));
      used.emplace_back(kDust);
    }
  }
  if (secondary.size() < kMaxSecondary && shortPlay && !is_used(kShort)) {
    // The average only serves to pick the title; the card itself shows 0 minutes and the share of
    // games played.
    if (const TitleDef* t = pick_title(library, kShort, average, w)) {
      secondary.push_back(build_title_card(library, *t, 0, playedShare));
    }
  }
  // Compares title ids, which the library does not force to be unique, so titles with the same id
  // become active together.
  const auto is_active = [&](const std::string& id) {
    if (report.primary && report.primary->id == id) return true;
    return std::any_of(secondary.begin(), secondary.end(),
                       [&](const TitleCard& c) { return c.id == id; });
  };

  // 8. Every title of the library with its state.
  report.allTitles.reserve(library.titles.size());
  for (const auto& t : library.titles) {
    TitleStatus st;
    const double u = running_of(t.category);
    st.id = t.id;
    st.category = t.category;
    if (const auto* c = find_category(library, t.category)) {
      st.categoryLabel = c->label;
      st.accent = c->accent;
    }
    st.name = t.name;
    st.description = t.description;
    st.tier = t.tier;
    double share;
    if (t.category == kDust) {
      // The primary dust condition (8 games, 0.45) implies the secondary one (4 games, 0.2), so
      // this flag covers both.
      st.unlocked = dustSecondary;
      share = w;
    } else if (t.category == kOmnivore) {
      st.unlocked = omnivore;
      share = 1.0;
    } else if (t.category == kShort) {
      st.unlocked = shortPlay;
      share = playedShare;
    } else {
      // Playtime in the category is enough, whatever the tier; the tier decides which title
      // pick_title takes, and active shows the outcome.
      st.unlocked = u > 0.0;
      share = report.totalMinutes > 0 ? std::min(u / total, 1.0) : 0.0;
    }
    st.active = is_active(t.id);
    st.minutes = rounded_minutes(u);
    st.share = round3(share);
    report.allTitles.push_back(std::move(st));
  }

  // 9. Summary.
  if (n == 0) {
    // Three cases: no games, games but no category share to name, and the full text. Only the last
    // may use s.front().
    report.summary = "同步你的 Steam 库后，这里会生成专属称号。所有分析都在本机完成。";
  } else if (s.empty()) {
    report.summary = "已扫描 " + std::to_string(n) +
                     " 款游戏，但标签数据还不够。补全商店标签后，称号会更有灵魂。";
  } else {
    // Rounded to whole hours, so 90 minutes count as 2.
    const auto hours = static_cast<std::uint64_t>(std::round(total / 60.0));
    // The percentage comes from the rounded share, and halves go to the even neighbour: 0.125
    // gives 12.5 and prints as 12.
    std::string text = "你的总游玩时长为 " + group_thousands(hours) + " 小时，" + s.front().label +
                       "在可识别品类中占 " + whole_percent_text(s.front().share * 100.0) +
                       "%；同一款游戏可同时计入多个品类。";
    // One closing sentence is added at most per report, and untouched games win over short play
    // when both apply.
    if (w >= kDustSentenceRatio) {
      text += "另有 " + whole_percent_text(w * 100.0) + "% 的游戏还在库房吃灰，收藏家实锤。";
    } else if (shortPlay) {
      text += "你的通关节奏很快，主打一个短平快。";
    } else {
      text += "这是一份非常诚实的游戏口味档案。";
    }
    report.summary = std::move(text);
  }
  return report;
}

TitleReport compute_titles(const std::vector<GameView>& games, std::int64_t now) {
  return compute_titles(games, title_library(), now);
}

TitleReport compute_titles(const std::vector<GameView>& games) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return compute_titles(games, static_cast<std::int64_t>(now));
}

void write_json(JsonWriter& w, const TitleCard& card) {
  w.begin_object();
  w.member("id", card.id);
  w.member("category", card.category);
  w.member("categoryLabel", card.categoryLabel);
  w.member("accent", card.accent);
  w.member("name", card.name);
  w.member("description", card.description);
  w.member("minutes", card.minutes);
  w.member("share", card.share);
  w.end_object();
}

void write_json(JsonWriter& w, const CategoryShare& share) {
  w.begin_object();
  w.member("id", share.id);
  w.member("label", share.label);
  w.member("accent", share.accent);
  w.member("minutes", share.minutes);
  w.member("share", share.share);
  w.end_object();
}

void write_json(JsonWriter& w, const TitleStatus& status) {
  w.begin_object();
  w.member("id", status.id);
  w.member("category", status.category);
  w.member("categoryLabel", status.categoryLabel);
  w.member("accent", status.accent);
  w.member("name", status.name);
  w.member("description", status.description);
  w.member("tier", status.tier);
  w.member("unlocked", status.unlocked);
  w.member("active", status.active);
  w.member("minutes", status.minutes);
  w.member("share", status.share);
  w.end_object();
}

// The keys are always written, with null for a missing primary and [] for empty lists, so a reader
// can rely on the shape. The bootstrap tests compare part of this text literally, so the member
// order matters.
void write_json(JsonWriter& w, const TitleReport& report) {
  w.begin_object();
  w.key("primary");
  if (report.primary) {
    write_json(w, *report.primary);
  } else {
    w.null();
  }
  w.key("secondary");
  w.begin_array();
  for (const auto& c : report.secondary) write_json(w, c);
  w.end_array();
  w.key("categories");
  w.begin_array();
  for (const auto& c : report.categories) write_json(w, c);
  w.end_array();
  w.key("allTitles");
  w.begin_array();
  for (const auto& t : report.allTitles) write_json(w, t);
  w.end_array();
  w.member("coverage", report.coverage);
  w.member("zeroRatio", report.zeroRatio);
  w.member("zeroGames", report.zeroGames);
  w.member("playedGames", report.playedGames);
  w.member("totalMinutes", report.totalMinutes);
  w.member("summary", report.summary);
  w.member("generatedAt", report.generatedAt);
  w.end_object();
}

}  // namespace kelvora
