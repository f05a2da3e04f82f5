/*
 * Turns a demo document into a finished store in memory, and that store into the payload the page
 * shows. The text is parsed, then resolve_demo converts relative days and hours into Unix seconds
 * and whole minutes, fills the per-game maps under one shared key and normalises the result.
 * load_demo reads the clock once and passes that `now` through every step, so all ages agree with
 * each other. A parse failure returns early as an error, before any store exists.
 */
#include "commands/demo.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app_state.hpp"
#include "store/normalize.hpp"

namespace kelvora {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 7 * kDay;
constexpr std::int64_t kHistoryWeeks = 17;  // eighteen points, the last one at the last play
constexpr char kDemoSteamId[] = "76561198000000000";

// Whole minutes of a number of hours: negatives count as 0, rounded half away from zero,
// kept inside the 32-bit field.
std::uint32_t hours_to_minutes(double hours) {
  // std::max returns its first argument when the comparison is false, so a NaN passes through here
  // and is caught by the next test. 1.51 hours gives 90.6 and so 91 minutes.
  const double minutes = std::round(std::max(hours, 0.0) * 60.0);
  if (!(minutes >= 0.0)) return 0;  // NaN
  // Tested before the cast, because converting a double outside the 32-bit range is undefined
  // behaviour; infinity ends here too.
  if (minutes >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(minutes);
}

// Playtime history of a game with `total` minutes whose last play (or N) is `end`: it
// starts at 28 % of the total seventeen weeks earlier and rises ever faster to the total.
std::vector<HistoryPoint> demo_history(std::uint32_t total, std::int64_t end) {
  std::vector<HistoryPoint> points;
  points.reserve(kHistoryWeeks + 1);
  const std::int64_t begin = end - kHistoryWeeks * kWeek;
  for (std::int64_t i = 0; i <= kHistoryWeeks; ++i) {
    std::uint32_t minutes = total;
    // The last point skips the curve and keeps `total` exactly, free of floating-point error.
    if (i < kHistoryWeeks) {
      const double t = static_cast<double>(i) / static_cast<double>(kHistoryWeeks);
      // The weights 0.55 and 0.45 add up to 1, so the factor runs from 0.28 at t = 0 to 1 at t =
      // 1. With a total of 1000, point 0 is 280 and point 8 (t = 8/17) is 520.
      const double f = 0.28 + 0.72 * (0.55 * t * t + 0.45 * t);
      const double m = std::round(static_cast<double>(total) * f);
      const double clamped = std::clamp(m, 0.0, 4294967295.0);
      minutes = std::min(static_cast<std::uint32_t>(clamped), total);
    }
    points.push_back(HistoryPoint{begin + i * kWeek, minutes});
  }
  return points;
}

}  // namespace

PersistedStore resolve_demo(const DemoFile& demo, std::int64_t now) {
  PersistedStore store = fresh_store(now);
  store.settings.steamId = kDemoSteamId;
  store.settings.apiKey.clear();
  store.settings.theme = "system";
  store.settings.accent = "violet";
  store.settings.valueThreshold = 2.0;
  store.settings.proxyUrl.clear();
  store.settings.autoEnrich = false;
  store.rankingFilter = RankingFilter{true, false, {}};
  store.profile = demo.profile;
  store.createdAt = now;

  for (const DemoGame& d : demo.games) {
    const std::string key = app_key(d.appId);

    StoredGame g;
    g.appId = d.appId;
    g.name = d.name;
    g.playtimeMinutes = hours_to_minutes(d.playtimeHours);
    g.playtime2weeksMinutes = hours_to_minutes(d.weeksHours);
    g.lastPlayed = d.lastPlayedDaysAgo >= 1 ? now - d.lastPlayedDaysAgo * kDay : 0;
    // A negative age counts as 0, so a game is never first seen in the future.
    g.firstSeenAt = now - std::max<std::int64_t>(d.firstSeenDaysAgo, 0) * kDay;
    store.games.push_back(g);

    AppMetadata m;
    m.localizedName = d.localizedName;
    m.genres = d.genres;
    m.categories = d.categories;
    m.shortDescription = d.shortDescription;
    m.releaseDate = d.releaseDate;
    m.developers = d.developers;
    m.publishers = d.publishers;
    // A missing price does not mean free, and neither does a full discount: a final price of 0
    // with an initial price of 59 stays false.
    m.isFree =
        d.currentPrice && d.currentPrice->finalPrice <= 0 && d.currentPrice->initialPrice <= 0;
    m.fetchedAt = now - kDay;
    store.metadata[key] = std::move(m);

    // Either value alone is enough for an override; with neither, the game gets no entry.
    if (d.purchasePrice || d.purchaseDate) {
      GameOverride o;
      if (d.purchasePrice) o.purchasePrice = round_cents(*d.purchasePrice);
      o.purchaseDate = d.purchaseDate;
      store.overrides[key] = std::move(o);
    }

    if (d.currentPrice) {
      PriceSnapshot p;
      p.finalPrice = d.currentPrice->finalPrice;
      p.initialPrice = d.currentPrice->initialPrice;
      p.discountPercent = d.currentPrice->discountPercent;
      p.currency = d.currentPrice->currency;
      p.fetchedAt = now - 2 * 3600;
      store.prices[key] = std::move(p);
    }

    if (g.playtimeMinutes > 0) {
      // Played time without a last play ends its history at `now`. A last play 10 days ago gives
      // points from 129 to 10 days ago.
      const std::int64_t end = g.lastPlayed > 0 ? g.lastPlayed : now;
      store.history[key] = demo_history(g.playtimeMinutes, end);
    }
  }

  store.sync =
      SyncMeta{now - 2 * 3600, static_cast<std::uint32_t>(demo.games.size()), "demo", 1280};

  // The shipped document is already inside every limit; this keeps any other one there.
  normalize_store(store, now);
  return store;
}

Result<PersistedStore> build_demo_store(std::string_view text, std::int64_t now) {
  auto demo = parse_demo(text);
  if (!demo) return std::unexpected(AppError::io(std::string(kDemoParseFailure) + demo.error()));
  return resolve_demo(*demo, now);
}

Result<PersistedStore> build_demo_store(std::int64_t now) {
  return build_demo_store(embedded_demo_text(), now);
}

Result<BootstrapPayload> load_demo(CommandContext& ctx) {
  const AppState& state = ctx.state;
  const std::int64_t now = ctx.clock.now_unix();
  auto store = build_demo_store(now);
  if (!store) return std::unexpected(std::move(store.error()));
  // The real path must go in here, since the payload's data size depends on it; the display text
  // replaces it only afterwards.
  BootstrapPayload payload = build_bootstrap(*store, state.dataPath, true, state.appVersion, now);
  payload.settings.hasApiKey = false;
  payload.dataPath = std::string(kDemoDataPath);
  return payload;
}

}  // namespace kelvora
