/*
 * Converts the persisted store between its in-memory records and the data file's JSON.
 * decode_store runs the PersistedStore reader over a whole document, and encode_store runs the
 * matching writer; both work through the nested records, each with its own pair of functions. Only
 * the spelling of the keys ties a reader to its writer, so a renamed or added field has to be
 * changed on both sides. A key that a writer may leave out must be optional in the reader. The API
 * key is not symmetric: it is read as stored, but written from a text the caller supplies.
 */
#include "store/codec.hpp"

namespace kelvora {

using json::ObjectReader;
using json::ValueReader;

// ---- reading ----

void read_json(ValueReader& v, PersistedSettings& out) {
  // Start from defaults, so that an optional key missing from the input cannot leave an old value
  // behind in a reused object. Most readers below do the same for the same reason.
  out = PersistedSettings{};
  v.object([&](ObjectReader& o) {
    o.required("steamId", out.steamId);
    o.required("apiKey", out.apiKey);
    o.required("theme", out.theme);
    // Optional, unlike its neighbours: settings without "accent" still read and keep the default.
    o.optional("accent", out.accent);
    o.required("valueThreshold", out.valueThreshold);
    o.required("proxyUrl", out.proxyUrl);
    o.required("autoEnrich", out.autoEnrich);
  });
}

// All six keys are required, so a new field added here as required would make games in existing
// files unreadable; add it as optional instead.
void read_json(ValueReader& v, StoredGame& out) {
  out = StoredGame{};
  v.object([&](ObjectReader& o) {
    o.required("appId", out.appId);
    o.required("name", out.name);
    o.required("playtimeMinutes", out.playtimeMinutes);
    o.required("playtime2weeksMinutes", out.playtime2weeksMinutes);
    o.required("lastPlayed", out.lastPlayed);
    o.required("firstSeenAt", out.firstSeenAt);
  });
}

void read_json(ValueReader& v, AppMetadata& out) {
  out = AppMetadata{};
  v.object([&](ObjectReader& o) {
    o.required("genres", out.genres);
    o.required("categories", out.categories);
    o.required("shortDescription", out.shortDescription);
    o.required("releaseDate", out.releaseDate);
    o.required("developers", out.developers);
    o.required("publishers", out.publishers);
    o.optional("isFree", out.isFree);
    o.required("fetchedAt", out.fetchedAt);
    // Has to stay optional, because the writer omits the key when the name is empty.
    o.optional("localizedName", out.localizedName);
  });
}

// Both keys may be absent, so {} is a valid override with both members at their defaults.
void read_json(ValueReader& v, GameOverride& out) {
  out = GameOverride{};
  v.object([&](ObjectReader& o) {
    o.optional("purchasePrice", out.purchasePrice);
    o.optional("purchaseDate", out.purchaseDate);
  });
}

void read_json(ValueReader& v, PriceSnapshot& out) {
  out = PriceSnapshot{};
  v.object([&](ObjectReader& o) {
    o.required("finalPrice", out.finalPrice);
    o.required("initialPrice", out.initialPrice);
    o.required("discountPercent", out.discountPercent);
    o.required("currency", out.currency);
    o.required("fetchedAt", out.fetchedAt);
  });
}

void read_json(ValueReader& v, HistoryPoint& out) {
  out = HistoryPoint{};
  v.object([&](ObjectReader& o) {
    o.required("ts", out.ts);
    o.required("minutes", out.minutes);
  });
}

// Each key is optional, so a partial filter reads and the rest keeps its defaults.
void read_json(ValueReader& v, RankingFilter& out) {
  out = RankingFilter{};
  v.object([&](ObjectReader& o) {
    o.optional("excludeFreeGames", out.excludeFreeGames);
    o.optional("excludeNeverPlayed", out.excludeNeverPlayed);
    o.optional("excludedAppIds", out.excludedAppIds);
  });
}

void read_json(ValueReader& v, PlayerProfile& out) {
  out = PlayerProfile{};
  v.object([&](ObjectReader& o) {
    o.required("steamId", out.steamId);
    o.required("personaName", out.personaName);
    o.required("avatarUrl", out.avatarUrl);
    o.required("profileUrl", out.profileUrl);
  });
}

void read_json(ValueReader& v, SyncMeta& out) {
  out = SyncMeta{};
  v.object([&](ObjectReader& o) {
    o.required("syncedAt", out.syncedAt);
    o.required("gameCount", out.gameCount);
    o.required("source", out.source);
    o.required("durationMs", out.durationMs);
  });
}

// There is no reset here or in the EnrichmentRun reader: their keys are all required, so a
// successful read overwrites each member read. An optional member added to either would need the
// reset.
void read_json(ValueReader& v, EnrichAttempt& out) {
  v.object([&](ObjectReader& o) {
    o.required("at", out.at);
    o.required("outcome", out.outcome);
  });
}

void read_json(ValueReader& v, EnrichmentRun& out) {
  v.object([&](ObjectReader& o) { o.required("startedAt", out.startedAt); });
}

// Every top-level key is optional, so a file lacking a whole section still opens and {} gives a
// default store. The leniency ends there: a "settings" object that is present must hold its own
// required keys. The version is only read, not compared with anything.
void read_json(ValueReader& v, PersistedStore& out) {
  out = PersistedStore{};
  v.object([&](ObjectReader& o) {
    o.optional("version", out.version);
    o.optional("settings", out.settings);
    o.optional("games", out.games);
    o.optional("metadata", out.metadata);
    o.optional("overrides", out.overrides);
    o.optional("prices", out.prices);
    o.optional("history", out.history);
    o.optional("rankingFilter", out.rankingFilter);
    o.optional("profile", out.profile);
    o.optional("sync", out.sync);
    o.optional("createdAt", out.createdAt);
    o.optional("enrichAttempts", out.enrichAttempts);
    o.optional("enrichmentRun", out.enrichmentRun);
  });
}

// The store is filled locally and returned only on success, so a caller gets either a complete
// result or the error, not a half-read store.
std::expected<PersistedStore, json::ReadError> decode_store(const std::string& text) {
  PersistedStore store;
  auto r = json::read_document(text, [&](ValueReader& v) { read_json(v, store); });
  if (!r) return std::unexpected(std::move(r.error()));
  return store;
}

// Differs from the string overload only in the reading call; the same PersistedStore reader
// decides what is accepted. len is the length of the text, capacity that of the whole buffer, so
// swapping them would break the read.
std::expected<PersistedStore, json::ReadError> decode_store(const char* data, std::size_t len,
                                                            std::size_t capacity) {
  PersistedStore store;
  auto r = json::read_padded(data, len, capacity, [&](ValueReader& v) { read_json(v, store); });
  if (!r) return std::unexpected(std::move(r.error()));
  return store;
}

// ---- writing ----

namespace {

void write_strings(JsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.value(s);
  w.end_array();
}

// The write_json overload is chosen by T, so a new record type needs only its own writer to be
// usable here. Entries come out in the map's iteration order, and an empty map becomes {}.
template <class T>
void write_map(JsonWriter& w, const AppMap<T>& map) {
  w.begin_object();
  for (const auto& [key, value] : map) {
    w.key(key);
    write_json(w, value);
  }
  w.end_object();
}

// Separate from write_map because the values are lists, for which there is no write_json overload.
// Each app's points keep their stored order.
void write_history(JsonWriter& w, const AppMap<std::vector<HistoryPoint>>& map) {
  w.begin_object();
  for (const auto& [key, points] : map) {
    w.key(key);
    w.begin_array();
    for (const auto& p : points) write_json(w, p);
    w.end_array();
  }
  w.end_object();
}

}  // namespace

// s.apiKey is not touched here; the "apiKey" value comes from apiKeyText alone. A caller must
// therefore pass the form meant for the file, since this function does not convert it.
void write_json(JsonWriter& w, const PersistedSettings& s, std::string_view apiKeyText) {
  w.begin_object();
  w.member("steamId", s.steamId);
  w.member("apiKey", apiKeyText);
  w.member("theme", s.theme);
  w.member("accent", s.accent);
  w.member("valueThreshold", s.valueThreshold);
  w.member("proxyUrl", s.proxyUrl);
  w.member("autoEnrich", s.autoEnrich);
  w.end_object();
}

void write_json(JsonWriter& w, const StoredGame& g) {
  w.begin_object();
  w.member("appId", g.appId);
  w.member("name", g.name);
  w.member("playtimeMinutes", g.playtimeMinutes);
  w.member("playtime2weeksMinutes", g.playtime2weeksMinutes);
  w.member("lastPlayed", g.lastPlayed);
  w.member("firstSeenAt", g.firstSeenAt);
  w.end_object();
}

// The four lists are written even when empty, as [], because the reader requires their keys. Each
// key() must be followed directly by its value, here the array from write_strings.
void write_json(JsonWriter& w, const AppMetadata& m) {
  w.begin_object();
  w.key("genres");
  write_strings(w, m.genres);
  w.key("categories");
  write_strings(w, m.categories);
  w.member("shortDescription", m.shortDescription);
  w.member("releaseDate", m.releaseDate);
  w.key("developers");
  write_strings(w, m.developers);
  w.key("publishers");
  write_strings(w, m.publishers);
  w.member("isFree", m.isFree);
  w.member("fetchedAt", m.fetchedAt);
  // Left out when empty: a store without Chinese names writes the same file as before.
  if (!m.localizedName.empty()) w.member("localizedName", m.localizedName);
  w.end_object();
}

// Both members are written unconditionally, although the reader would accept them missing.
void write_json(JsonWriter& w, const GameOverride& o) {
  w.begin_object();
  w.member("purchasePrice", o.purchasePrice);
  w.member("purchaseDate", o.purchaseDate);
  w.end_object();
}

void write_json(JsonWriter& w, const PriceSnapshot& p) {
  w.begin_object();
  w.member("finalPrice", p.finalPrice);
  w.member("initialPrice", p.initialPrice);
  w.member("discountPercent", p.discountPercent);
  w.member("currency", p.currency);
  w.member("fetchedAt", p.fetchedAt);
  w.end_object();
}

void write_json(JsonWriter& w, const HistoryPoint& h) {
  w.begin_object();
  w.member("ts", h.ts);
  w.member("minutes", h.minutes);
  w.end_object();
}

void write_json(JsonWriter& w, const RankingFilter& f) {
  w.begin_object();
  w.member("excludeFreeGames", f.excludeFreeGames);
  w.member("excludeNeverPlayed", f.excludeNeverPlayed);
  w.key("excludedAppIds");
  w.begin_array();
  for (auto id : f.excludedAppIds) w.value(id);
  w.end_array();
  w.end_object();
}

// Empty strings are written too: the reader requires all four keys, so leaving one out would make
// the profile unreadable.
void write_json(JsonWriter& w, const PlayerProfile& p) {
  w.begin_object();
  w.member("steamId", p.steamId);
  w.member("personaName", p.personaName);
  w.member("avatarUrl", p.avatarUrl);
  w.member("profileUrl", p.profileUrl);
  w.end_object();
}

void write_json(JsonWriter& w, const SyncMeta& s) {
  w.begin_object();
  w.member("syncedAt", s.syncedAt);
  w.member("gameCount", s.gameCount);
  w.member("source", s.source);
  w.member("durationMs", s.durationMs);
  w.end_object();
}

void write_json(JsonWriter& w, const EnrichAttempt& a) {
  w.begin_object();
  w.member("at", a.at);
  w.member("outcome", a.outcome);
  w.end_object();
}

void write_json(JsonWriter& w, const EnrichmentRun& r) {
  w.begin_object();
  w.member("startedAt", r.startedAt);
  w.end_object();
}

// The order of these statements is the key order in the file. The key text is merely passed
// through to the settings writer.
void write_json(JsonWriter& w, const PersistedStore& s, std::string_view apiKeyText) {
  w.begin_object();
  w.member("version", s.version);
  w.key("settings");
  write_json(w, s.settings, apiKeyText);
  w.key("games");
  w.begin_array();
  for (const auto& g : s.games) write_json(w, g);
  w.end_array();
  w.key("metadata");
  write_map(w, s.metadata);
  w.key("overrides");
  write_map(w, s.overrides);
  w.key("prices");
  write_map(w, s.prices);
  w.key("history");
  write_history(w, s.history);
  w.key("rankingFilter");
  write_json(w, s.rankingFilter);
  w.key("profile");
  // An absent profile, like an absent sync record below, is written as null, so both keys are
  // present in every file.
  if (s.profile) {
    write_json(w, *s.profile);
  } else {
    w.null();
  }
  w.key("sync");
  if (s.sync) {
    write_json(w, *s.sync);
  } else {
    w.null();
  }
  w.member("createdAt", s.createdAt);
  // Unlike profile and sync, this key and "enrichmentRun" are left out entirely when there is
  // nothing to store; the reader takes both as optional.
  if (!s.enrichAttempts.empty()) {
    w.key("enrichAttempts");
    write_map(w, s.enrichAttempts);
  }
  if (s.enrichmentRun) {
    w.key("enrichmentRun");
    write_json(w, *s.enrichmentRun);
  }
  w.end_object();
}

std::string encode_store(const PersistedStore& store, std::string_view apiKeyText) {
  std::size_t points = 0;
  // Sums the points over all games, since history.size() would count only the games: lists of 3
  // and 5 points give 8, not 2.
  for (const auto& [key, list] : store.history) points += list.size();
  // For 100 games with 1,000 history points and nothing else, the estimate below is 4096 + 26,000
  // + 72,000 = 102,096 bytes. It affects only the allocation, not the text, so the factors need no
  // exact upkeep when fields change.
  JsonWriter w(JsonWriter::Layout::Indented);
  // Rough size of the indented text, so the buffer grows at most once or twice.
  w.reserve(4096 + store.games.size() * 260 + store.metadata.size() * 900 +
            store.prices.size() * 200 + store.overrides.size() * 120 + points * 72);
  write_json(w, store, apiKeyText);
  return w.take();
}

}  // namespace kelvora
