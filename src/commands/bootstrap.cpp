#include "commands/bootstrap.hpp"

#include <system_error>

#include "lib/app_state.hpp"
#include "lib/clock.hpp"
#include "store/normalize.hpp"

namespace kelvora {

namespace {

// Valid UTF-8 is copied; every byte that does not start a valid sequence becomes U+FFFD.
std::string utf8_or_replacement(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned cp = 0;
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
      cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      cp = b0 & 0x07u;
    }
    bool ok = n != 0 && i + n <= s.size();
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    if (ok && n == 3) ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    if (ok && n == 4) ok = cp >= 0x10000 && cp <= 0x10FFFF;
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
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
  return !trim_unicode(settings.apiKey).empty();
}

std::uint64_t data_file_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::string path_display_text(const std::filesystem::path& path) {
  return utf8_or_replacement(path.native());
}

BootstrapPayload build_bootstrap(const PersistedStore& store, const BootstrapInputs& inputs) {
  BootstrapPayload p;
  p.games = build_game_views(store);
  p.titles = compute_titles(p.games, inputs.now);

  const PersistedSettings& s = store.settings;
  p.settings.steamId = s.steamId;
  p.settings.hasApiKey = has_api_key(s);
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
  for (const auto& [key, points] : store.history) p.cacheStats.historyPoints += points.size();
  p.cacheStats.dataBytes = inputs.dataBytes;

  p.dataPath = inputs.dataPath;
  p.demoMode = inputs.demoMode;
  p.appVersion = inputs.appVersion;
  return p;
}

BootstrapPayload build_bootstrap(const PersistedStore& store,
                                 const std::filesystem::path& dataPath, bool demoMode,
                                 std::string_view appVersion, std::int64_t now) {
  BootstrapInputs inputs;
  inputs.dataPath = path_display_text(dataPath);
  inputs.demoMode = demoMode;
  inputs.appVersion = std::string(appVersion);
  inputs.now = now;
  inputs.dataBytes = data_file_bytes(dataPath);
  return build_bootstrap(store, inputs);
}

void write_json(JsonWriter& w, const BootstrapPayload& p) {
  w.begin_object();

  w.key("settings");
  w.begin_object();
  w.member("steamId", p.settings.steamId);
  w.member("hasApiKey", p.settings.hasApiKey);
  w.member("theme", p.settings.theme);
  w.member("accent", p.settings.accent);
  w.member("valueThreshold", p.settings.valueThreshold);
  w.member("proxyUrl", p.settings.proxyUrl);
  w.member("autoEnrich", p.settings.autoEnrich);
  w.member("lastSyncAt", p.settings.lastSyncAt);
  w.end_object();

  w.key("games");
  write_json(w, p.games);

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
  w.end_object();
}

std::string bootstrap_json(const BootstrapPayload& payload) {
  JsonWriter w(JsonWriter::Layout::Compact);
  // Roughly what a game costs in text, so big libraries are written without regrowing.
  w.reserve(16384 + payload.games.size() * 1024 +
            static_cast<std::size_t>(payload.cacheStats.historyPoints) * 8);
  write_json(w, payload);
  return w.take();
}

BootstrapPayload build_state_bootstrap(const AppState& state, const PersistedStore& store) {
  const std::int64_t now = state.clock ? state.clock->now_unix() : SystemClock().now_unix();
  return build_bootstrap(store, state.dataPath, false, state.appVersion, now);
}

std::string get_bootstrap(AppState& state) {
  BootstrapPayload payload;
  {
    StoreLock lock(state);
    payload = build_state_bootstrap(state, lock.store());
  }
  return bootstrap_json(payload);
}

}  // namespace kelvora
