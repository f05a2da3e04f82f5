/*
 * Decides which library games a whole-library run fetches. A game counts when the store still
 * lacks data for it and its last recorded attempt, if there is one, is old enough. The queue and
 * the count go through the same test, so without force their sizes agree for the same store and
 * time.
 */
#include "commands/enrich_plan.hpp"

namespace kelvora {

namespace {
constexpr std::int64_t kDay = 86'400;
}  // namespace

std::int64_t quiet_period_seconds(std::string_view outcome) {
  if (outcome == kOutcomeNoPrice) return 30 * kDay;
  return 7 * kDay;
}

bool lacks_store_data(const PersistedStore& store, const std::string& key) {
  const auto m = store.metadata.find(key);
  if (m == store.metadata.end() || m->second.fetchedAt == 0) return true;
  if (!store.prices.contains(key)) return true;
  return m->second.genres.empty() && m->second.categories.empty();
}

bool due_for_enrichment(const PersistedStore& store, const std::string& key, std::int64_t now,
                        bool force) {
  if (!lacks_store_data(store, key)) return false;
  if (force) return true;
  const auto a = store.enrichAttempts.find(key);
  // A no-price attempt at second 1,000,000 keeps the game out until 3,592,000, and at that second
  // it is due again.
  if (a == store.enrichAttempts.end()) return true;
  // A clock set back past the attempt does not keep the game skipped for ever.
  const std::int64_t since = now - a->second.at;
  return since < 0 || since >= quiet_period_seconds(a->second.outcome);
}

std::vector<std::uint32_t> enrichment_queue(const PersistedStore& store, std::int64_t now,
                                            bool force) {
  std::vector<std::uint32_t> ids;
  for (const StoredGame& g : store.games) {
    if (due_for_enrichment(store, app_key(g.appId), now, force)) ids.push_back(g.appId);
  }
  return ids;
}

std::uint64_t enrichment_due_count(const PersistedStore& store, std::int64_t now) {
  std::uint64_t n = 0;
  for (const StoredGame& g : store.games) {
    if (due_for_enrichment(store, app_key(g.appId), now, false)) ++n;
  }
  return n;
}

std::optional<std::string_view> fetched_outcome(const AppMetadata& metadata, bool hasPrice) {
  // Content is tested before price, so a game that lacks both is left alone for 7 days and not for
  // 30.
  if (metadata.genres.empty() && metadata.categories.empty()) return kOutcomeNoContent;
  if (!hasPrice) return kOutcomeNoPrice;
  return std::nullopt;
}

}  // namespace kelvora
