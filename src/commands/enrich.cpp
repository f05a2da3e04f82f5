#include "commands/enrich.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "commands/enrich_plan.hpp"
#include "steam/app_details.hpp"
#include "store/journal.hpp"
#include "store/persistence.hpp"

namespace kelvora {

namespace {

constexpr std::uint64_t kJournalFoldFloor = 8u << 20;

// Games in a row whose request could not reach the store at all before a run gives up:
// by then the connection is down, and going on would only fail every game left, each
// after its retries, while the page waits minutes to be told.
constexpr int kUnreachableGamesToStop = 3;

bool in_library(const PersistedStore& store, std::uint32_t appId) {
  return std::any_of(store.games.begin(), store.games.end(),
                     [&](const StoredGame& g) { return g.appId == appId; });
}

void write_result_members(JsonWriter& w, const EnrichResult& r) {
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
}

void emit_progress(EventSink& events, const EnrichProgress& p) {
  JsonWriter w;
  write_json(w, p);
  try {
    events.emit(kEnrichProgressEvent, w.take());
  } catch (...) {
    // A listener that cannot take the event does not stop the run.
  }
}

std::string game_name(const std::unordered_map<std::uint32_t, std::string>& names,
                      std::uint32_t appId) {
  const auto it = names.find(appId);
  return it != names.end() ? it->second : "AppID " + std::to_string(appId);
}

// Records one change: into the store in memory, then as a flushed journal record.
Result<void> record_change(AppState& state, PersistedStore& store, const JournalRecord& r) {
  apply_journal_record(store, r);
  if (auto appended = append_journal(state.dataPath, r); !appended) return appended;
  return fold_journal_if_large(state, store);
}

// The journal record for a fetched game: its details and, for a library run, what to
// remember about the game (enrich_games leaves the attempt records alone).
JournalRecord stored_game_record(std::uint32_t appId, AppDetails details, std::int64_t now,
                                 bool remember) {
  JournalRecord r;
  r.appId = appId;
  const auto outcome = fetched_outcome(details.metadata, details.price.has_value());
  r.metadata = std::move(details.metadata);
  r.price = std::move(details.price);
  if (!remember) return r;
  if (outcome) {
    r.attempt = EnrichAttempt{now, std::string(*outcome)};
  } else {
    r.clearAttempt = true;
  }
  return r;
}

// The attempt record for an answer that said the store has nothing for the game.
std::optional<JournalRecord> gap_record(std::uint32_t appId, const AppError& error,
                                        std::int64_t now) {
  const StoreGap gap = store_gap(error);
  if (gap == StoreGap::None) return std::nullopt;
  JournalRecord r;
  r.appId = appId;
  r.attempt = EnrichAttempt{
      now, std::string(gap == StoreGap::NotAvailable ? kOutcomeNotAvailable : kOutcomeNoContent)};
  return r;
}

void note_failure(EnrichResult& result, const std::string& name, const AppError& error) {
  ++result.failed;
  if (result.errors.size() < kEnrichErrorTexts) {
    result.errors.push_back(name + ": " + error.message());
  }
}

void finish_views(EnrichResult& result, const PersistedStore& store, const Clock& clock) {
  result.games = build_game_views(store);
  result.titles = compute_titles(result.games, clock.now_unix());
  result.coverage = metadata_coverage(store);
}

}  // namespace

void write_json(JsonWriter& w, const EnrichProgress& p) {
  w.begin_object();
  w.member("done", p.done);
  w.member("total", p.total);
  w.member("appId", p.appId);
  w.member("name", p.name);
  w.member("ok", p.ok);
  if (p.etaSeconds) w.member("etaSeconds", *p.etaSeconds);
  w.end_object();
}

void write_json(JsonWriter& w, const EnrichResult& r) {
  w.begin_object();
  write_result_members(w, r);
  w.end_object();
}

void write_json(JsonWriter& w, const EnrichLibraryResult& r) {
  w.begin_object();
  write_result_members(w, r.run);
  w.member("cancelled", r.cancelled);
  w.member("remaining", r.remaining);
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

Result<void> fold_journal_if_large(AppState& state, PersistedStore& store) {
  const std::uint64_t bound = std::max(kJournalFoldFloor, data_file_size(state.dataPath) / 2);
  if (journal_size(state.dataPath) <= bound) return {};
  return save_store(state.dataPath, store, *state.clock, *state.secrets);
}

Result<EnrichResult> enrich_games(CommandContext& ctx, const EnrichArgs& args) {
  AppState& state = ctx.state;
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
  bool stored = false;
  // While requests fail to reach the store, the games' events wait: they count as failed
  // once a later request gets through, and not at all when the batch stops for the
  // connection. Events still go out in batch order.
  struct Held {
    std::size_t index;
    std::uint32_t appId;
    std::string name;
    std::optional<AppError> error;  // none: skipped, nothing to fetch
  };
  std::vector<Held> held;
  int unreachableInARow = 0;
  std::optional<AppError> stoppedBy;
  auto release_held = [&] {
    for (Held& h : held) {
      if (h.error) note_failure(result, h.name, *h.error);
      emit_progress(ctx.events, {h.index + 1, total, h.appId, h.name, !h.error, {}});
    }
    held.clear();
  };
  for (std::size_t i = 0; i < batch->size(); ++i) {
    const std::uint32_t appId = (*batch)[i];
    bool inLibrary = names.contains(appId);
    const std::string name = game_name(names, appId);
    const std::string key = app_key(appId);
    auto emit = [&](bool ok) { emit_progress(ctx.events, {i + 1, total, appId, name, ok, {}}); };

    bool metadataFresh = false;
    bool priceFresh = false;
    if (inLibrary) {
      auto lock = state.lock_store();
      const PersistedStore& s = lock.store();
      // A game that left the library since the run started is not fetched any more.
      inLibrary = in_library(s, appId);
      if (auto m = s.metadata.find(key); m != s.metadata.end()) {
        metadataFresh =
            metadata_has_content(m->second) && now - m->second.fetchedAt < kMetadataFreshSeconds;
      }
      if (auto p = s.prices.find(key); p != s.prices.end()) {
        priceFresh = now - p->second.fetchedAt < kPriceFreshSeconds;
      }
    }
    if (!inLibrary || (!force && metadataFresh && priceFresh)) {
      if (held.empty()) {
        emit(true);
      } else {
        held.push_back({i, appId, name, std::nullopt});
      }
      continue;
    }

    // The store lock is free while the request (and its pacer wait) runs.
    auto details = fetch_app_details(*client, appId);
    if (!details && details.error().unreachable) {
      held.push_back({i, appId, name, details.error().error});
      if (++unreachableInARow == kUnreachableGamesToStop) {
        stoppedBy = std::move(details.error().error);
        break;
      }
      continue;
    }
    unreachableInARow = 0;
    release_held();
    if (!details) {
      note_failure(result, name, details.error().error);
      emit(false);
      continue;
    }
    auto lock = state.lock_store();
    // A sync or a clear may have taken the game out of the library while its answer was on
    // the way; what the store said about it is not kept then.
    if (!in_library(lock.store(), appId)) {
      emit(true);
      continue;
    }
    const JournalRecord record =
        stored_game_record(appId, std::move(*details), clock.now_unix(), false);
    if (auto saved = record_change(state, lock.store(), record); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
    stored = true;
    ++result.updated;
    emit(true);
  }
  if (!stoppedBy) release_held();

  auto lock = state.lock_store();
  PersistedStore& store = lock.store();
  // Every stored game is already safe in the journal; one full write folds the batch in.
  if (stored || journal_size(state.dataPath) > 0) {
    if (auto saved = save_store(state.dataPath, store, clock, *state.secrets); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  // The games stored before the connection went stay stored; the rest stay due.
  if (stoppedBy) return std::unexpected(std::move(*stoppedBy));
  finish_views(result, store, clock);
  return result;
}

bool cancel_enrichment(AppState& state) {
  if (!state.enrichment.running.load()) return false;
  state.enrichment.cancel.store(true);
  return true;
}

Result<EnrichLibraryResult> enrich_library(CommandContext& ctx, const EnrichLibraryArgs& args) {
  AppState& state = ctx.state;
  EnrichmentControl& control = state.enrichment;
  if (control.running.exchange(true)) {
    return std::unexpected(AppError::invalid_input("已有补全任务正在进行，请等它完成或先取消。"));
  }
  control.cancel.store(false);
  struct RunningFlag {
    EnrichmentControl& c;
    ~RunningFlag() {
      c.cancel.store(false);
      c.running.store(false);
    }
  } running{control};

  const bool force = args.force.value_or(false);
  const Clock& clock = *state.clock;

  // 1. What to fetch, in library order.
  std::unordered_map<std::uint32_t, std::string> names;
  std::vector<std::uint32_t> queue;
  std::string proxy;
  {
    auto lock = state.lock_store();
    queue = enrichment_queue(lock.store(), clock.now_unix(), force);
    names.reserve(lock->games.size());
    for (const StoredGame& g : lock->games) names.emplace(g.appId, g.name);
    proxy = lock->settings.proxyUrl;
  }

  EnrichLibraryResult out;
  EnrichResult& result = out.run;
  std::optional<AppError> stoppedBy;
  if (!queue.empty()) {
    // 2. The client, then the run marker that survives a crash.
    auto client = build_steam_client(state.pacers, state.clock, proxy, ctx.steam);
    if (!client) return std::unexpected(std::move(client.error()));
    client->stop_when(&control.cancel);
    {
      auto lock = state.lock_store();
      JournalRecord mark;
      mark.run.emplace(EnrichmentRun{clock.now_unix()});
      if (auto saved = record_change(state, lock.store(), mark); !saved) {
        return std::unexpected(std::move(saved.error()));
      }
    }

    // 3. One game at a time; network trouble sends a game to the back of the queue.
    struct Pending {
      std::uint32_t appId;
      int retries;
    };
    std::deque<Pending> pending;
    for (std::uint32_t id : queue) pending.push_back({id, 0});
    const std::uint64_t total = queue.size();
    std::uint64_t done = 0;
    std::uint64_t fetches = 0;
    const auto started = std::chrono::steady_clock::now();
    RequestPacer& pacer = *state.pacers.storefront;

    // Seconds left: the pace so far, but never less than the pacer's spacing now.
    auto eta = [&] {
      const double spacing = std::chrono::duration<double>(pacer.spacing()).count();
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double perGame =
          fetches > 0 ? std::max(spacing, elapsed / static_cast<double>(fetches)) : spacing;
      return static_cast<std::uint64_t>(std::ceil(perGame * static_cast<double>(pending.size())));
    };
    auto emit = [&](std::uint32_t appId, const std::string& name, bool ok) {
      ++done;
      emit_progress(ctx.events, {done, total, appId, name, ok, eta()});
    };

    int unreachableInARow = 0;
    while (!pending.empty() && !control.cancel.load()) {
      const Pending next = pending.front();
      pending.pop_front();
      const std::string name = game_name(names, next.appId);
      const std::string key = app_key(next.appId);
      {
        // Another command may have changed the library or stored the game meanwhile.
        auto lock = state.lock_store();
        const PersistedStore& s = lock.store();
        if (!in_library(s, next.appId) || !due_for_enrichment(s, key, clock.now_unix(), force)) {
          emit(next.appId, name, true);
          continue;
        }
      }

      auto details = fetch_app_details(*client, next.appId);
      ++fetches;
      if (!details && control.cancel.load()) {
        // Cut short by the cancel: not tried, not failed.
        pending.push_front(next);
        break;
      }
      const bool unreachable = !details && details.error().unreachable;
      unreachableInARow = unreachable ? unreachableInARow + 1 : 0;
      if (unreachableInARow == kUnreachableGamesToStop) {
        // The connection is down. The games it cut off were not tried to the end: they
        // are neither reported nor remembered, and stay due for the next run.
        pending.push_front(next);
        stoppedBy = std::move(details.error().error);
        break;
      }
      auto lock = state.lock_store();
      if (!in_library(lock.store(), next.appId)) {
        // A sync or a clear took the game out of the library while its answer was on the
        // way: nothing about it is kept, neither in the store nor in the journal.
        emit(next.appId, name, true);
        continue;
      }
      if (details) {
        const JournalRecord record =
            stored_game_record(next.appId, std::move(*details), clock.now_unix(), true);
        if (auto saved = record_change(state, lock.store(), record); !saved) {
          return std::unexpected(std::move(saved.error()));
        }
        ++result.updated;
        emit(next.appId, name, true);
        continue;
      }
      const AppError& error = details.error().error;
      if (auto gap = gap_record(next.appId, error, clock.now_unix())) {
        if (auto saved = record_change(state, lock.store(), *gap); !saved) {
          return std::unexpected(std::move(saved.error()));
        }
      } else if (next.retries < 2) {
        pending.push_back({next.appId, next.retries + 1});
        continue;
      }
      note_failure(result, name, error);
      emit(next.appId, name, false);
    }
    out.cancelled = !stoppedBy && control.cancel.load() && !pending.empty();
  }

  // 4. The run is over: write the file whole. A finished or cancelled run clears its
  // marker; one stopped by the connection keeps it, so that the bootstrap reports it as
  // interrupted and the page can offer to go on once the network is back.
  auto lock = state.lock_store();
  PersistedStore& store = lock.store();
  if (!stoppedBy) store.enrichmentRun.reset();
  if (!queue.empty() || journal_size(state.dataPath) > 0) {
    if (auto saved = save_store(state.dataPath, store, clock, *state.secrets); !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  if (stoppedBy) return std::unexpected(std::move(*stoppedBy));
  out.remaining = enrichment_due_count(store, clock.now_unix());
  finish_views(result, store, clock);
  return out;
}

}  // namespace kelvora
