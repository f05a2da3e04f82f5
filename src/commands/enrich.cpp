#include "commands/enrich.hpp"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "steam/app_details.hpp"
#include "store/persistence.hpp"

namespace kelvora {

void write_json(JsonWriter& w, const EnrichProgress& p) {
  w.begin_object();
  w.member("done", p.done);
  w.member("total", p.total);
  w.member("appId", p.appId);
  w.member("name", p.name);
  w.member("ok", p.ok);
  w.end_object();
}

void write_json(JsonWriter& w, const EnrichResult& r) {
  w.begin_object();
  w.member("updated", r.updated);
  w.member("failed", r.failed);
  w.key("games");
  write_json(w, r.games);
  w.key("titles");
  write_json(w, r.titles);
  w.member("coverage", r.coverage);
  w.key("errors");
  w.begin_array();
  for (const auto& e : r.errors) w.value(e);
  w.end_array();
  w.end_object();
}

Result<std::vector<std::uint32_t>> enrich_batch(const std::vector<std::uint32_t>& appIds) {
  std::vector<std::uint32_t> batch;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t id : appIds) {
    if (id == 0 || !seen.insert(id).second) continue;
    batch.push_back(id);
  }
  if (batch.empty()) return std::unexpected(AppError::invalid_input("没有可补全的游戏。"));
  if (batch.size() > kEnrichBatchLimit) {
    return std::unexpected(AppError::invalid_input(
        "单次最多补全 " + std::to_string(kEnrichBatchLimit) + " 款游戏，请分批执行。"));
  }
  return batch;
}

bool metadata_has_content(const AppMetadata& m) {
  return !m.genres.empty() || !m.categories.empty() || !m.shortDescription.empty();
}

double metadata_coverage(const PersistedStore& store) {
  if (store.games.empty()) return 0.0;
  std::size_t covered = 0;
  for (const StoredGame& g : store.games) {
    auto it = store.metadata.find(app_key(g.appId));
    if (it != store.metadata.end() && metadata_has_content(it->second)) ++covered;
  }
  const double share = static_cast<double>(covered) / static_cast<double>(store.games.size());
  return std::round(share * 1000.0) / 1000.0;
}

Result<EnrichResult> enrich_games(CommandContext& ctx, const EnrichArgs& args) {
  AppState& state = ctx.state;
  EventSink& events = ctx.events;
  // 1. The batch.
  auto batch = enrich_batch(args.appIds);
  if (!batch) return std::unexpected(std::move(batch.error()));
  const bool force = args.force.value_or(false);

  // 2. Names of the library as it is now, and the proxy setting.
  std::unordered_map<std::uint32_t, std::string> names;
  std::string proxy;
  {
    auto lock = state.lock_store();
    names.reserve(lock->games.size());
    for (const StoredGame& g : lock->games) names.emplace(g.appId, g.name);
    proxy = lock->settings.proxyUrl;
  }

  // 3. The client.
  auto client = build_steam_client(state.pacers, state.clock, proxy, ctx.steam);
  if (!client) return std::unexpected(std::move(client.error()));

  // 4. One "now" for every freshness test of this run.
  const Clock& clock = *state.clock;
  const std::int64_t now = clock.now_unix();

  EnrichResult result;
  const std::uint64_t total = batch->size();
  auto emit = [&](std::size_t index, std::uint32_t appId, const std::string& name, bool ok) {
    JsonWriter w;
    write_json(w, EnrichProgress{index + 1, total, appId, name, ok});
    try {
      events.emit(kEnrichProgressEvent, w.take());
    } catch (...) {
      // A listener that cannot take the event does not stop the run.
    }
  };

  for (std::size_t i = 0; i < batch->size(); ++i) {
    const std::uint32_t appId = (*batch)[i];
    const auto named = names.find(appId);
    const std::string name =
        named != names.end() ? named->second : "AppID " + std::to_string(appId);
    const std::string key = app_key(appId);

    bool metadataFresh = false;
    bool priceFresh = false;
    {
      auto lock = state.lock_store();
      if (named != names.end()) {
        const PersistedStore& s = lock.store();
        if (auto m = s.metadata.find(key); m != s.metadata.end()) {
          metadataFresh =
              metadata_has_content(m->second) && now - m->second.fetchedAt < kMetadataFreshSeconds;
        }
        if (auto p = s.prices.find(key); p != s.prices.end()) {
          priceFresh = now - p->second.fetchedAt < kPriceFreshSeconds;
        }
      }
    }
    if (named == names.end() || (!force && metadataFresh && priceFresh)) {
      emit(i, appId, name, true);
      continue;
    }

    // The store lock is free while the request (and its pacer wait) runs.
    auto details = fetch_app_details(*client, appId);
    if (!details) {
      ++result.failed;
      if (result.errors.size() < kEnrichErrorTexts) {
        result.errors.push_back(name + ": " + details.error().message());
      }
      emit(i, appId, name, false);
      continue;
    }
    auto lock = state.lock_store();
    PersistedStore& store = lock.store();
    store.metadata[key] = std::move(details->metadata);
    if (details->price) store.prices[key] = std::move(*details->price);
    if (auto saved = save_store(state.dataPath, store, clock, *state.secrets); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
    ++result.updated;
    emit(i, appId, name, true);
  }

  auto lock = state.lock_store();
  const PersistedStore& store = lock.store();
  result.games = build_game_views(store);
  result.titles = compute_titles(result.games, clock.now_unix());
  result.coverage = metadata_coverage(store);
  return result;
}

}  // namespace kelvora
