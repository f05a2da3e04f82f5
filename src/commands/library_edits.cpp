/*
 * Applies the user's edits by handing change_store a function that alters the store, and returns
 * what change_store gives back. Input that can be judged alone is checked before that call, while
 * checks against the owned games run inside the function, on the very store being edited.
 */
#include "commands/library_edits.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "commands/store_change.hpp"
#include "store/normalize.hpp"

namespace kelvora {

RankingFilter sanitize_ranking_filter(const RankingFilter& input,
                                      const std::vector<StoredGame>& games) {
  std::unordered_set<std::uint32_t> owned;
  owned.reserve(games.size());
  for (const auto& g : games) owned.insert(g.appId);

  RankingFilter out;
  out.excludeFreeGames = input.excludeFreeGames;
  out.excludeNeverPlayed = input.excludeNeverPlayed;
  for (std::uint32_t id : input.excludedAppIds) {
    if (id != 0 && owned.contains(id)) out.excludedAppIds.push_back(id);
  }
  // Sorting comes first because std::unique drops only neighbouring repeats, and the cut comes
  // last so that repeats use up no places. With 10 and 30 owned, {30, 0, 10, 99, 30} becomes {10,
  // 30}. Over the limit, the highest AppIDs are the ones dropped.
  std::sort(out.excludedAppIds.begin(), out.excludedAppIds.end());
  out.excludedAppIds.erase(std::unique(out.excludedAppIds.begin(), out.excludedAppIds.end()),
                           out.excludedAppIds.end());
  if (out.excludedAppIds.size() > kMaxExcludedAppIds) out.excludedAppIds.resize(kMaxExcludedAppIds);
  return out;
}

Result<BootstrapPayload> save_ranking_filter(CommandContext& ctx, const RankingFilter& input) {
  return change_store(ctx, [&](PersistedStore& store) {
    store.rankingFilter = sanitize_ranking_filter(input, store.games);
  });
}

namespace {

// "YYYY-MM-DD" of the UTC calendar day holding `unixSeconds`.
std::string utc_date_text(std::int64_t unixSeconds) {
  using namespace std::chrono;
  // floor rounds towards the past, so times before 1970 also land on the right day: -1 gives
  // 1969-12-31.
  const year_month_day ymd{floor<days>(sys_seconds{seconds{unixSeconds}})};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

}  // namespace

Result<GameOverride> check_game_details(const GameDetailsArgs& args, std::int64_t now) {
  if (args.appId == 0) return std::unexpected(AppError::invalid_input("AppID 无效。"));

  GameOverride out;
  if (args.purchasePrice) {
    double p = *args.purchasePrice;
    // NaN is neither below 0 nor above the limit, so only the isfinite test stops it.
    if (!std::isfinite(p) || p < 0.0 || p > 1'000'000.0) {
      return std::unexpected(AppError::invalid_input("入手价必须是 0 到 1,000,000 之间的数字。"));
    }
    out.purchasePrice = round_cents(p) + 0.0;  // + 0.0: a typed "-0" is stored as 0
  }
  if (args.purchaseDate) {
    std::string date(trim_unicode(*args.purchaseDate));
    if (!date.empty()) {
      // The format check must come first, because the comparison below works on text and follows
      // calendar order only for zero-padded dates. At noon UTC on the 5th the limit is the 6th, so
      // the 6th passes and the 7th is refused.
      if (!is_calendar_date(date)) {
        return std::unexpected(AppError::invalid_input("购买日期格式应为 YYYY-MM-DD。"));
      }
      // UTC+14 is the furthest ahead any local date gets.
      if (date > utc_date_text(now + 14 * 3600)) {
        return std::unexpected(AppError::invalid_input("购买日期不能晚于今天。"));
      }
      out.purchaseDate = std::move(date);
    }
  }
  return out;
}

Result<BootstrapPayload> update_game_details(CommandContext& ctx, const GameDetailsArgs& args) {
  auto wanted = check_game_details(args, ctx.clock.now_unix());
  if (!wanted) return std::unexpected(wanted.error());
  return change_store(ctx, [&](PersistedStore& store) -> Result<void> {
    bool owned = std::any_of(store.games.begin(), store.games.end(),
                             [&](const StoredGame& g) { return g.appId == args.appId; });
    if (!owned) return std::unexpected(AppError::not_found());
    std::string key = app_key(args.appId);
    // The entry is replaced whole: sending a price without a date drops a date stored earlier.
    if (wanted->purchasePrice || wanted->purchaseDate) {
      store.overrides[key] = *wanted;
    } else {
      store.overrides.erase(key);
    }
    return {};
  });
}

void clear_steam_data(PersistedStore& store) {
  store.games.clear();
  store.metadata.clear();
  store.prices.clear();
  store.history.clear();
  store.rankingFilter.excludedAppIds.clear();
  store.profile.reset();
  store.sync.reset();
}

Result<BootstrapPayload> clear_cache(CommandContext& ctx) {
  // clear_steam_data returns nothing, so this edit, unlike update_game_details, has no way to
  // refuse.
  return change_store(ctx, clear_steam_data);
}

}  // namespace kelvora
