// A sync or a clear that takes games out of the library while an enrichment waits for the
// store's answer about one of them: nothing about the games that left is written, to the
// store, the journal or the data file, and the run ends soundly. Both runs — the whole
// library and a 30-game batch — over a real data directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "commands/enrich.hpp"
#include "commands/library_edits.hpp"
#include "commands/sync.hpp"
#include "steam_fixture.hpp"
#include "store/journal.hpp"
#include "store/persistence.hpp"
#include "support.hpp"
#include "support/direct_call.hpp"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;
using testserver::FixtureConfig;
using testserver::FixtureDetails;
using testserver::FixtureGame;
using testserver::FixturePrice;
using testserver::SteamTestServer;

constexpr const char* kSteamId = "76561198000000001";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr std::int64_t kNow = 1'750'000'000;
// Game 2's answer is held back while the library changes; 3 is held after it so the
// journal can be read between the two.
constexpr std::uint32_t kLeaving = 2;
constexpr std::uint32_t kNext = 3;

FixtureConfig library(const std::vector<std::uint32_t>& ids) {
  FixtureConfig c;
  c.apiKey = kKey;
  for (std::uint32_t id : {1u, 2u, 3u, 4u}) {
    FixtureDetails d;
    d.genres = {"动作"};
    d.categories = {"单人"};
    d.shortDescription = "游戏 " + std::to_string(id);
    d.price = FixturePrice{1000 + id, 2000, 50, "CNY"};
    c.details[id] = d;
  }
  for (std::uint32_t id : ids) c.games.push_back({id, "游戏" + std::to_string(id), 60, 0, kNow});
  return c;
}

// The run's answer, whichever command ran.
struct RunAnswer {
  std::uint64_t updated = 0;
  std::uint64_t failed = 0;
  std::vector<std::uint32_t> viewIds;
  double coverage = 0;
  std::optional<std::uint64_t> remaining;  // library runs only
};

Result<RunAnswer> run(bool wholeLibrary, AppState& state, EventSink& events,
                      const SteamClientOptions& o) {
  DirectCall call(state, o, &events);
  auto answer = [](const EnrichResult& r) {
    RunAnswer a{r.updated, r.failed, {}, r.coverage, std::nullopt};
    for (const GameView& g : r.games) a.viewIds.push_back(g.appId);
    return a;
  };
  if (wholeLibrary) {
    auto r = enrich_library(call.ctx, EnrichLibraryArgs{});
    if (!r) return std::unexpected(r.error());
    RunAnswer a = answer(r->run);
    EXPECT_FALSE(r->cancelled);
    a.remaining = r->remaining;
    return a;
  }
  auto r = enrich_games(call.ctx, EnrichArgs{{1, 2, 3, 4}, false});
  if (!r) return std::unexpected(r.error());
  return answer(*r);
}

std::vector<std::uint32_t> journal_games(const std::filesystem::path& dataPath) {
  std::vector<std::uint32_t> ids;
  const auto path = journal_path_for(dataPath);
  if (!std::filesystem::exists(path)) return ids;
  for (const JournalRecord& r : decode_journal(read_file(path)).records) {
    if (r.appId != 0) ids.push_back(r.appId);
  }
  return ids;
}

TEST(EnrichMeanwhile, GamesThatLeftDuringTheRunGetNoStoreDataWrittenBack) {
  struct Case {
    const char* what;
    bool wholeLibrary;
    bool clear;  // else a sync of the library without game 2
  };
  const std::vector<Case> cases = {
      {"library run, clear", true, true},
      {"library run, sync", true, false},
      {"batch, clear", false, true},
      {"batch, sync", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app(kNow);
    app.state->pacers = SteamPacers::make(5ms);
    SteamTestServer steam(library({1, 2, 3, 4}));
    const auto o = loopback_options(steam.base_url());
    {
      auto lock = app.state->lock_store();
      lock->settings.steamId = kSteamId;
      lock->settings.apiKey = kKey;
    }
    {
      DirectCall call(*app.state, o);
      ASSERT_TRUE(sync_library(call.ctx));
    }

    steam.fixture().hold_details(kLeaving);
    if (!c.clear) steam.fixture().hold_details(kNext);
    RecordingSink events;
    auto running =
        std::async(std::launch::async, [&] { return run(c.wholeLibrary, *app.state, events, o); });
    ASSERT_TRUE(steam.fixture().wait_until_held(kLeaving, 20s)) << "game 2 was never asked for";

    DirectCall call(*app.state, o);
    if (c.clear) {
      ASSERT_TRUE(clear_cache(call.ctx));
    } else {
      steam.fixture().set_config(library({1, 3, 4}));
      ASSERT_TRUE(sync_library(call.ctx));
    }
    steam.fixture().release_details(kLeaving);
    if (!c.clear) {
      // Game 2's answer has been dealt with once 3 is asked for.
      ASSERT_TRUE(steam.fixture().wait_until_held(kNext, 20s));
      const auto journaled = journal_games(app.data_file());
      EXPECT_EQ(std::count(journaled.begin(), journaled.end(), kLeaving), 0);
      steam.fixture().release_details(kNext);
    }
    ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
    auto answer = running.get();
    ASSERT_TRUE(answer) << answer.error().message();

    const std::vector<std::uint32_t> left =
        c.clear ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{1, 3, 4};
    EXPECT_EQ(answer->updated, c.clear ? 1u : 3u) << "game 1 before the change; then 3 and 4";
    EXPECT_EQ(answer->failed, 0u);
    EXPECT_EQ(answer->viewIds, left);
    EXPECT_EQ(answer->coverage, c.clear ? 0.0 : 1.0);
    if (answer->remaining) {
      EXPECT_EQ(*answer->remaining, 0u);
    }
    // After a clear nothing is left to ask the store about.
    const std::vector<std::uint32_t> asked =
        c.clear ? std::vector<std::uint32_t>{1, 2} : std::vector<std::uint32_t>{1, 2, 3, 4};
    EXPECT_EQ(steam.fixture().served_details(), asked);
    // Every game gets its one event, the one that left too.
    const auto evs = events.events();
    ASSERT_EQ(evs.size(), 4u);
    for (const auto& e : evs)
      EXPECT_NE(e.payload.find(R"("ok":true)"), std::string::npos) << e.payload;

    EXPECT_FALSE(std::filesystem::exists(journal_path_for(app.data_file())))
        << "folded into the data file at the end of the run";
    auto disk = load_store(app.data_file(), *app.clock, *app.state->secrets);
    ASSERT_TRUE(disk) << disk.error().message();
    std::vector<std::uint32_t> withMetadata, withPrice;
    for (const auto& [key, m] : disk->metadata)
      withMetadata.push_back(static_cast<std::uint32_t>(std::stoul(key)));
    for (const auto& [key, p] : disk->prices)
      withPrice.push_back(static_cast<std::uint32_t>(std::stoul(key)));
    std::sort(withMetadata.begin(), withMetadata.end());
    std::sort(withPrice.begin(), withPrice.end());
    EXPECT_EQ(withMetadata, left);
    EXPECT_EQ(withPrice, left);
    EXPECT_TRUE(disk->enrichAttempts.empty());
    EXPECT_FALSE(disk->enrichmentRun);
    auto lock = app.state->lock_store();
    EXPECT_EQ(*disk, lock.store()) << "the file holds what the program holds";
  }
}

}  // namespace
}  // namespace kelvora::testing
