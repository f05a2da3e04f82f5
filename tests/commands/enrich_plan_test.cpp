// Which games a whole-library run fetches: the page's "lacks store data" rule, and the
// quiet periods after outcomes the store cannot change soon.

#include "commands/enrich_plan.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// The tests pass this fixed time as the clock, so no result depends on when they run.
constexpr std::int64_t kNow = 1'765'432'100;
constexpr std::int64_t kDay = 86'400;

// Metadata whose description is always set, so a row with empty genres and categories shows that a
// description alone does not count as content. A fetchedAt of 0 stands for metadata without a
// fetch time.
AppMetadata with(std::vector<std::string> genres, std::vector<std::string> categories,
                 std::int64_t fetchedAt = kNow) {
  AppMetadata m;
  m.genres = std::move(genres);
  m.categories = std::move(categories);
  m.shortDescription = "有描述";
  m.fetchedAt = fetchedAt;
  return m;
}

// Each row describes one game in a store of its own. Pairs of rows pin the edge of a quiet period:
// an attempt 6 days old still holds the game back, one exactly 7 days old no longer does, and for
// a missing price the same edge lies between 29 and 30 days.
TEST(EnrichPlan, DueGamesFollowThePagesRuleAndTheQuietPeriods) {
  struct Case {
    const char* what;
    std::optional<AppMetadata> metadata;
    bool price;
    std::optional<EnrichAttempt> attempt;
    bool dueNow;
    // Forcing skips the quiet periods but not the completeness rule, so the complete games stay
    // false in this column too.
    bool dueForced;
  };
  const PriceSnapshot price{10, 10, 0, "CNY", kNow};
  const std::vector<Case> cases = {
      {"complete", with({"动作"}, {}), true, std::nullopt, false, false},
      {"categories alone are enough", with({}, {"单人"}), true, std::nullopt, false, false},
      {"never fetched", std::nullopt, false, std::nullopt, true, true},
      {"metadata without fetch time", with({"动作"}, {}, 0), true, std::nullopt, true, true},
      {"no price", with({"动作"}, {}), false, std::nullopt, true, true},
      {"neither genres nor categories", with({}, {}), true, std::nullopt, true, true},
      {"not available, 6 days ago", std::nullopt, false,
       EnrichAttempt{kNow - 6 * kDay, "not-available"}, false, true},
      {"not available, 7 days ago", std::nullopt, false,
       EnrichAttempt{kNow - 7 * kDay, "not-available"}, true, true},
      {"no content, 3 days ago", with({}, {}), true, EnrichAttempt{kNow - 3 * kDay, "no-content"},
       false, true},
      {"no price, 29 days ago", with({"动作"}, {}), false,
       EnrichAttempt{kNow - 29 * kDay, "no-price"}, false, true},
      {"no price, 30 days ago", with({"动作"}, {}), false,
       EnrichAttempt{kNow - 30 * kDay, "no-price"}, true, true},
      {"an outcome from a later version waits 7 days", std::nullopt, false,
       EnrichAttempt{kNow - kDay, "something-new"}, false, true},
      {"attempt in the future: the clock was set back", std::nullopt, false,
       EnrichAttempt{kNow + kDay, "not-available"}, true, true},
      {"an attempt record of a complete game changes nothing", with({"动作"}, {}), true,
       EnrichAttempt{kNow, "no-price"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersistedStore s = fresh_store(kNow);
    s.games.push_back(StoredGame{570, "Dota 2", 0, 0, 0, kNow});
    // An empty optional leaves the key out of the map altogether, which is how a game that was
    // never fetched looks.
    if (c.metadata) s.metadata["570"] = *c.metadata;
    if (c.price) s.prices["570"] = price;
    if (c.attempt) s.enrichAttempts["570"] = *c.attempt;
    EXPECT_EQ(due_for_enrichment(s, "570", kNow, false), c.dueNow);
    EXPECT_EQ(due_for_enrichment(s, "570", kNow, true), c.dueForced);
    // The count takes no force flag, so it must follow dueNow; with a single game in the store it
    // is 0 or 1.
    EXPECT_EQ(enrichment_due_count(s, kNow), c.dueNow ? 1u : 0u);
  }
}

TEST(EnrichPlan, QueueKeepsLibraryOrder) {
  PersistedStore s = fresh_store(kNow);
  // The ids are out of numeric order on purpose: a queue that sorted them would fail.
  for (std::uint32_t id : {30u, 10u, 20u, 40u})
    s.games.push_back(StoredGame{id, "G", 0, 0, 0, kNow});
  // Game 10 gets metadata and a price, so neither queue holds it. Game 40 was just tried, so only
  // the forced queue holds it. Games 30 and 20 have no data and no attempt, so both queues do.
  s.metadata["10"] = with({"动作"}, {});
  s.prices["10"] = PriceSnapshot{1, 1, 0, "CNY", kNow};
  s.enrichAttempts["40"] = EnrichAttempt{kNow, "not-available"};
  EXPECT_EQ(enrichment_queue(s, kNow, false), (std::vector<std::uint32_t>{30, 20}));
  EXPECT_EQ(enrichment_queue(s, kNow, true), (std::vector<std::uint32_t>{30, 20, 40}));
}

// Missing content outranks a missing price: with both absent the outcome is kOutcomeNoContent. A
// game with both gives no outcome.
TEST(EnrichPlan, OutcomeOfAFetchedGame) {
  EXPECT_EQ(fetched_outcome(with({"动作"}, {}), true), std::nullopt);
  EXPECT_EQ(fetched_outcome(with({"动作"}, {}), false), kOutcomeNoPrice);
  EXPECT_EQ(fetched_outcome(with({}, {}), true), kOutcomeNoContent);
  EXPECT_EQ(fetched_outcome(with({}, {}), false), kOutcomeNoContent);
}

}  // namespace
}  // namespace kelvora
