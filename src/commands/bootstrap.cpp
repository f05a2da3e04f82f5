/*
 * Builds the page's view of the store and writes it as JSON. get_bootstrap holds the store lock
 * while build_state_bootstrap gathers the clock, file size and run flag into BootstrapInputs and
 * build_bootstrap fills the payload, which is then returned and can be written without the lock.
 * The two payload writers, one through a JsonWriter and one into a plain string, share
 * write_settings and write_tail. Histories and descriptions that a payload left out are fetched by
 * app id through for_named_games, which does the checks for both queries.
 */
#include "commands/bootstrap.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "app/app_state.hpp"
#include "commands/enrich_plan.hpp"
#include "lib/clock.hpp"
#include "platform/path_text.hpp"
#include "store/normalize.hpp"

namespace kelvora {

namespace {

// Valid UTF-8 is copied; each maximal ill-formed part (a stray byte, or the start of a
// sequence that breaks off) becomes one U+FFFD.
std::string utf8_or_replacement(std::string_view s) {
  std::string out;
  // Exact for valid input; a stray byte grows from one byte to three, so bad input may reallocate.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    std::size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;  // allowed range of the second byte
    // C0, C1, F5 to FF and a continuation byte in first place match no branch and leave n at 0:
    // none of them can start a valid sequence.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      // A lower second byte after E0 would be an overlong form of a shorter sequence; a higher one
      // after ED would encode a surrogate, U+D800 to U+DFFF.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      // Below 90 after F0 is again overlong, and above 8F after F4 lies past U+10FFFF.
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    std::size_t good = n == 0 ? 0 : 1;  // bytes of the sequence that fit so far
    // Stops at the first byte that does not fit, without consuming it. For E2 82 41, good reaches
    // 2 and 41 fails, so the first two bytes become one U+FFFD and 41 is read next as "A".
    while (good > 0 && good < n && i + good < s.size()) {
      const auto b = static_cast<unsigned char>(s[i + good]);
      const bool fits = good == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
      if (!fits) break;
      ++good;
    }
    if (n != 0 && good == n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // With n at 0, good is 0 too; the minimum of 1 keeps the loop moving.
      i += std::max<std::size_t>(good, 1);
    }
  }
  return out;
}

void write_ids(JsonWriter& w, const std::vector<std::uint32_t>& ids) {
  w.begin_array();
  for (std::uint32_t id : ids) w.value(id);
  w.end_array();
}

}  // namespace

bool has_api_key(const PersistedSettings& settings) {
  return !trim_unicode(settings.apiKey).empty() || !settings.sealedApiKey.empty();
}

std::uint64_t data_file_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload reports a missing file through ec instead of throwing.
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::string path_display_text(const std::filesystem::path& path) {
  // A Linux file name may hold any bytes, but this text goes into JSON, which must be UTF-8.
  return utf8_or_replacement(platform::path_to_utf8(path));
}

BootstrapPayload build_bootstrap(const PersistedStore& store, const BootstrapInputs& inputs) {
  BootstrapPayload p;
  p.games = build_game_views(store, inputs.parts);
  p.historyOmitted = !inputs.parts.history;
  p.descriptionsOmitted = !inputs.parts.descriptions;
  // Works on the views just built, not on the store, so the games must be in place first.
  p.titles = compute_titles(p.games, inputs.now);

  const PersistedSettings& s = store.settings;
  p.settings.steamId = s.steamId;
  p.settings.hasApiKey = has_api_key(s);
  // has_api_key counts a sealed key as well, so whenever this is true hasApiKey is true too.
  p.settings.apiKeyUnavailable = !s.sealedApiKey.empty();
  p.settings.theme = s.theme;
  p.settings.accent = s.accent;
  p.settings.valueThreshold = s.valueThreshold;
  p.settings.proxyUrl = s.proxyUrl;
  p.settings.autoEnrich = s.autoEnrich;
  if (store.sync) p.settings.lastSyncAt = store.sync->syncedAt;

  p.rankingFilter = store.rankingFilter;
  p.profile = store.profile;
  p.sync = store.sync;
  p.titleLibrary = title_library();

  p.cacheStats.gameCount = store.games.size();
  p.cacheStats.metadataCount = store.metadata.size();
  p.cacheStats.priceCount = store.prices.size();
  // Summed over the store rather than the views, so the total is the same when the views carry no
  // history.
  for (const auto& [key, points] : store.history) p.cacheStats.historyPoints += points.size();
  p.cacheStats.dataBytes = inputs.dataBytes;

  p.dataPath = inputs.dataPath;
  p.demoMode = inputs.demoMode;
  p.appVersion = inputs.appVersion;
  p.enrichment.running = inputs.enrichmentRunning;
  // A stored run record is normal while a run is going; with no run going it means the last one
  // ended without clearing it.
  p.enrichment.interrupted = store.enrichmentRun.has_value() && !inputs.enrichmentRunning;
  p.enrichment.remaining = enrichment_due_count(store, inputs.now);
  return p;
}

BootstrapPayload build_bootstrap(const PersistedStore& store, const std::filesystem::path& dataPath,
                                 bool demoMode, std::string_view appVersion, std::int64_t now) {
  // enrichmentRunning keeps its default of false here, so a store with a run record is shown as
  // interrupted.
  BootstrapInputs inputs;
  inputs.dataPath = path_display_text(dataPath);
  inputs.demoMode = demoMode;
  inputs.appVersion = std::string(appVersion);
  inputs.now = now;
  inputs.dataBytes = data_file_bytes(dataPath);
  return build_bootstrap(store, inputs);
}

namespace {

void write_settings(JsonWriter& w, const SettingsView& s) {
  w.begin_object();
  w.member("steamId", s.steamId);
  w.member("hasApiKey", s.hasApiKey);
  w.member("apiKeyUnavailable", s.apiKeyUnavailable);
  w.member("theme", s.theme);
  w.member("accent", s.accent);
  w.member("valueThreshold", s.valueThreshold);
  w.member("proxyUrl", s.proxyUrl);
  w.member("autoEnrich", s.autoEnrich);
  w.member("lastSyncAt", s.lastSyncAt);
  w.end_object();
}

// Everything after `games`, as members of the payload object that is already open.
void write_tail(JsonWriter& w, const BootstrapPayload& p) {
  // Starts with a member that is written unconditionally, so the tail is never empty;
  // bootstrap_json relies on that when it puts a comma before it.
  w.key("rankingFilter");
  w.begin_object();
  w.member("excludeFreeGames", p.rankingFilter.excludeFreeGames);
  w.member("excludeNeverPlayed", p.rankingFilter.excludeNeverPlayed);
  w.key("excludedAppIds");
  write_ids(w, p.rankingFilter.excludedAppIds);
  w.end_object();

  w.key("profile");
  if (p.profile) {
    w.begin_object();
    w.member("steamId", p.profile->steamId);
    w.member("personaName", p.profile->personaName);
    w.member("avatarUrl", p.profile->avatarUrl);
    w.member("profileUrl", p.profile->profileUrl);
    w.end_object();
  } else {
    w.null();
  }

  w.key("sync");
  if (p.sync) {
    w.begin_object();
    w.member("syncedAt", p.sync->syncedAt);
    w.member("gameCount", p.sync->gameCount);
    w.member("source", p.sync->source);
    w.member("durationMs", p.sync->durationMs);
    w.end_object();
  } else {
    w.null();
  }

  w.key("titles");
  write_json(w, p.titles);
  w.key("titleLibrary");
  write_json(w, p.titleLibrary);

  w.key("cacheStats");
  w.begin_object();
  w.member("gameCount", p.cacheStats.gameCount);
  w.member("metadataCount", p.cacheStats.metadataCount);
  w.member("priceCount", p.cacheStats.priceCount);
  w.member("historyPoints", p.cacheStats.historyPoints);
  w.member("dataBytes", p.cacheStats.dataBytes);
  w.end_object();

  w.member("dataPath", p.dataPath);
  w.member("demoMode", p.demoMode);
  w.member("appVersion", p.appVersion);
  w.key("enrichment");
  w.begin_object();
  w.member("running", p.enrichment.running);
  w.member("interrupted", p.enrichment.interrupted);
  w.member("remaining", p.enrichment.remaining);
  w.end_object();
  if (p.historyOmitted) w.member("historyOmitted", true);
  if (p.descriptionsOmitted) w.member("descriptionsOmitted", true);
}

}  // namespace

void write_json(JsonWriter& w, const BootstrapPayload& p) {
  w.begin_object();
  w.key("settings");
  write_settings(w, p.settings);
  w.key("games");
  write_json(w, p.games);
  write_tail(w, p);
  w.end_object();
}

std::string bootstrap_json(const BootstrapPayload& p, GameLayout layout) {
  // Same text as write_json with a compact writer, but the games (nearly all of the
  // bytes) go straight into the output.
  JsonWriter head(JsonWriter::Layout::Compact);
  // A complete object of its own, placed as it is after the "settings" key below.
  write_settings(head, p.settings);
  JsonWriter tail(JsonWriter::Layout::Compact);
  tail.begin_object();  // the tail's members need an open object; its "{" is dropped
  write_tail(tail, p);
  tail.end_object();

  std::size_t history = 0;
  for (const auto& g : p.games) history += g.history.size();
  std::string out;
  // An estimate to avoid regrowing a large string: 500 games with 10,000 points reserve 600,000 +
  // 340,000 + 64 bytes besides head and tail. A low guess costs a reallocation, not correctness.
  out.reserve(head.str().size() + tail.str().size() + p.games.size() * 1200 + history * 34 + 64);
  out += "{\"settings\":";
  out += head.str();
  out += ",\"games\":";
  if (layout == GameLayout::Rows) {
    append_compact_rows(out, p.games);
  } else {
    append_compact_json(out, p.games);
  }
  out += ',';
  // Copying from offset 1 skips the tail's "{" but keeps its final "}", which closes the object
  // opened by hand above.
  out.append(tail.str(), 1, std::string::npos);
  return out;
}

BootstrapPayload build_state_bootstrap(const AppState& state, const PersistedStore& store,
                                       GameViewParts parts) {
  // A state without a clock falls back to the system time.
  const std::int64_t now = state.clock ? state.clock->now_unix() : SystemClock().now_unix();
  BootstrapInputs inputs;
  inputs.dataPath = path_display_text(state.dataPath);
  inputs.appVersion = state.appVersion;
  inputs.now = now;
  inputs.dataBytes = data_file_bytes(state.dataPath);
  // The flag is atomic and not guarded by the store lock. It is read once, so running and
  // interrupted agree within one payload.
  inputs.enrichmentRunning = state.enrichment.running.load();
  inputs.parts = parts;
  return build_bootstrap(store, inputs);
}

Result<BootstrapPayload> get_bootstrap(CommandContext& ctx, const BootstrapArgs& args) {
  // The lock lives until the payload in the return statement is complete, so all of it comes from
  // one state of the store.
  StoreLock lock(ctx.state);
  return build_state_bootstrap(ctx.state, lock.store(),
                               {args.history.value_or(true), args.descriptions.value_or(true)});
}

namespace {

// Calls `each(store, appId)` for every named game of the library, in the order named, once,
// with the store lock held; fails when too many are named.
template <class Each>
Result<void> for_named_games(CommandContext& ctx, const HistoryArgs& args, Each each) {
  // Counts the ids as sent, before duplicates are dropped, and refuses before the lock is taken:
  // 2001 copies of one id fail.
  if (args.appIds.size() > kMaxHistoryIds) {
    return std::unexpected(AppError::invalid_input(
        "一次最多查询 " + std::to_string(kMaxHistoryIds) + " 款游戏的记录。"));
  }
  std::unordered_set<std::uint32_t> named(args.appIds.begin(), args.appIds.end());
  StoreLock lock(ctx.state);
  const PersistedStore& store = lock.store();
  std::unordered_set<std::uint32_t> owned;
  // One pass over the library finds the named games, instead of one search of the library for each
  // id.
  for (const StoredGame& g : store.games) {
    if (named.contains(g.appId)) owned.insert(g.appId);
  }
  for (const std::uint32_t appId : args.appIds) {
    // erase returns 1 the first time and 0 after that. For ids 10, 20, 10 with only 10 owned, the
    // first 10 passes, 20 is skipped, and so is the second 10.
    if (owned.erase(appId) == 0) continue;  // not in the library, or named before
    // Runs under the store lock, so the callback must copy what it wants to keep.
    each(store, appId);
  }
  return {};
}

}  // namespace

Result<GameHistories> get_history(CommandContext& ctx, const HistoryArgs& args) {
  GameHistories out;
  auto done = for_named_games(ctx, args, [&](const PersistedStore& store, std::uint32_t appId) {
    // An owned game without history still gets an entry, with an empty list; a game outside the
    // library gets none.
    const auto points = store.history.find(app_key(appId));
    out.games.emplace_back(appId, points == store.history.end() ? std::vector<HistoryPoint>{}
                                                                : view_history(points->second));
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

Result<GameDescriptions> get_descriptions(CommandContext& ctx, const HistoryArgs& args) {
  GameDescriptions out;
  auto done = for_named_games(ctx, args, [&](const PersistedStore& store, std::uint32_t appId) {
    const auto meta = store.metadata.find(app_key(appId));
    out.games.emplace_back(
        appId, meta == store.metadata.end() ? std::string() : meta->second.shortDescription);
  });
  // The one failure, too many ids, comes before the first callback, so no partly filled result is
  // lost.
  if (!done) return std::unexpected(done.error());
  return out;
}

void write_json(JsonWriter& w, const GameDescriptions& descriptions) {
  w.begin_object();
  // JSON keys must be strings, hence the decimal text. for_named_games passes each id once, so no
  // key repeats.
  for (const auto& [appId, text] : descriptions.games) w.member(std::to_string(appId), text);
  w.end_object();
}

void write_json(JsonWriter& w, const GameHistories& histories) {
  w.begin_object();
  for (const auto& [appId, points] : histories.games) {
    // The text keeps the order of the request, but a JavaScript object lists integer-like keys in
    // ascending order, so a reader should look games up by id.
    w.key(std::to_string(appId));
    w.begin_array();
    for (const HistoryPoint& h : points) {
      w.begin_object();
      w.member("ts", h.ts);
      w.member("minutes", h.minutes);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
}

}  // namespace kelvora
