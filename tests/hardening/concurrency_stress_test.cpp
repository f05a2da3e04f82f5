// Every command from many threads at once against the loopback Steam server. Every
// Steam request must arrive while nobody holds the store lock for long (a command never
// waits for Steam with the lock held), requests of one kind must arrive at least the
// pacer's spacing apart, and the data file must end up equal to the store in memory.
// Run under ThreadSanitizer (preset tsan) this is also the data-race check.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "app/startup.hpp"
#include "commands/router.hpp"
#include "platform/secret.hpp"
#include "steam_fixture.hpp"
#include "store/persistence.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_state.hpp"

namespace kelvora::testing {
namespace {

using namespace std::chrono_literals;
using testserver::FixtureConfig;
using testserver::FixtureDetails;
using testserver::FixtureGame;
using testserver::HttpReply;
using testserver::HttpRequest;
using testserver::HttpServer;
using testserver::SteamFixture;

constexpr std::int64_t kNow = 1'793'704'031;
constexpr char kKey[] = "0123456789abcdef0123456789abcdef";
constexpr char kSteamId[] = "76561198000000000";

class NullOpener final : public Opener {
 public:
  std::expected<void, std::string> open_folder(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::string> open_url(std::string_view) override { return {}; }
};

class CountingSink final : public EventSink {
 public:
  void emit(std::string_view, std::string) override { events.fetch_add(1); }
  std::atomic<int> events{0};
};

FixtureConfig library() {
  FixtureConfig c;
  for (std::uint32_t id : {10u, 570u, 730u}) {
    c.games.push_back(FixtureGame{id, "游戏 " + std::to_string(id), id * 3, 5, kNow - 3600});
    FixtureDetails d;
    d.genres = {"动作"};
    d.shortDescription = "描述";
    c.details[id] = d;
  }
  return c;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

TEST(ConcurrencyStress, EveryCommandFromManyThreads) {
  TempDir tmp;
  auto clock = std::make_shared<FixedClock>(kNow);
  auto secrets = std::make_shared<platform::FileKeyProtector>(tmp / "config" / "secret.key");
  auto started = start_app_state(StartupOptions{tmp / "data", clock, secrets});
  ASSERT_TRUE(started) << started.error().text;
  AppState& state = **started;
  // No request can go before this: the pacers' first turns come after it.
  const auto pacersStart = std::chrono::steady_clock::now();

  // Every Steam request checks that the store lock can be had: a command that waited for
  // Steam while holding it would keep this check waiting until its own request gave up.
  // That takes the client's 25 s request time-out, so any bound below it catches such a
  // command; 20 s leaves the honest queue for the lock (commands slowed down by a
  // sanitizer on a busy machine) all the room there is.
  SteamFixture fixture(library());
  std::mutex probesMutex;
  std::vector<std::future<void>> probes;
  std::atomic<int> lockHeldAcrossRequest{0};
  constexpr auto kProbeBound = 20s;
  ASSERT_LT(kProbeBound, SteamClientOptions{}.requestTimeout);
  HttpServer server([&](const HttpRequest& req) {
    auto probe = std::async(std::launch::async, [&state] { StoreLock lock(state); });
    if (probe.wait_for(kProbeBound) != std::future_status::ready)
      lockHeldAcrossRequest.fetch_add(1);
    {
      std::lock_guard g(probesMutex);
      probes.push_back(std::move(probe));
    }
    return fixture.handle(req, nullptr);
  });

  SteamClientOptions steam;
  steam.endpoints = SteamEndpoints{server.base_url(), server.base_url()};
  steam.systemProxy = [] { return std::optional<std::string>(); };
  NullOpener opener;
  CountingSink sink;
  Router router(state, steam, opener);

  const std::string settings =
      std::string(R"({"input":{"steamId":")") + kSteamId + R"(","apiKey":")" + kKey +
      R"(","theme":"dark","valueThreshold":2,"proxyUrl":"","autoEnrich":true}})";
  ASSERT_EQ(router.call("save_settings", settings, sink).kind, CommandOutcome::Kind::Ok);

  const std::vector<std::pair<std::string, std::string>> calls = {
      {"get_bootstrap", "{}"},
      {"save_settings", settings},
      {"test_connection", std::string(R"({"steamId":")") + kSteamId + R"("})"},
      {"sync_library", "{}"},
      {"enrich_games", R"({"appIds":[570,730],"force":true})"},
      {"update_game_details", R"({"appId":570,"purchasePrice":12.5,"purchaseDate":"2024-06-21"})"},
      {"save_ranking_filter", R"({"input":{"excludedAppIds":[730,10,10]}})"},
      {"load_demo", "{}"},
      {"export_csv", ""},  // per thread, below
      {"clear_cache", "{}"},
      {"open_data_folder", "{}"},
      {"open_external", R"({"kind":"guide","gameName":"Dota 2"})"},
      {"enrich_library", "{}"},  // one runs at a time; the others are refused
      {"cancel_enrichment", "{}"},
      {"get_history", R"({"appIds":[570,730,10]})"},
      {"get_descriptions", R"({"appIds":[570,730,10]})"},
  };
  ASSERT_EQ(calls.size(), command_names().size());

  constexpr int kThreads = 8;
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread runs all of them, starting at a different command.
      for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& [name, fixedArgs] = calls[(i + static_cast<std::size_t>(t)) % calls.size()];
        std::string args = fixedArgs;
        if (name == "export_csv") {
          args = R"({"path":")" + (tmp / ("t" + std::to_string(t) + ".csv")).string() +
                 R"(","contents":"a,b\n1,2\n"})";
        }
        const CommandOutcome out = router.call(name, args, sink);
        if (out.kind == CommandOutcome::Kind::Ok) {
          ok.fetch_add(1);
          continue;
        }
        // Allowed: the library was just cleared by another thread.
        if (out.kind == CommandOutcome::Kind::Failed &&
            (out.error->code == ErrorCode::NotFound || out.error->code == ErrorCode::InvalidInput ||
             out.error->code == ErrorCode::PrivateProfile)) {
          continue;
        }
        std::lock_guard g(failuresMutex);
        failures.push_back(name + ": " + out.json);
      }
    });
  }
  for (auto& th : threads) th.join();
  {
    std::lock_guard g(probesMutex);
    for (auto& p : probes) p.wait();
  }

  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  EXPECT_EQ(lockHeldAcrossRequest.load(), 0)
      << "a Steam request arrived while the store lock was held";
  EXPECT_GT(ok.load(), kThreads * 6);

  // Pacing, per kind. The server sees arrivals, not the instants the pacer let requests
  // go, and a request can take a good part of a second to arrive when a sanitizer build
  // shares a busy machine, so one gap may come out well short of the spacing. Two
  // checks that hold anyway: the n-th arrival is at least n spacings after the pacers'
  // start (the spacing itself, summed), and no gap is under half the spacing (a missing
  // or per-client pacer lets requests through together, gaps near zero).
  std::vector<std::chrono::steady_clock::time_point> api, store;
  for (const HttpRequest& r : server.requests()) {
    (r.path.find("appdetails") != std::string::npos ? store : api).push_back(r.receivedAt);
  }
  ASSERT_GE(api.size(), static_cast<std::size_t>(kThreads * 2));
  ASSERT_FALSE(store.empty());
  double shortest[2] = {1e9, 1e9};
  for (auto [list, spacing, kind, least] : {std::tuple{&api, 0.42, "Web API", &shortest[0]},
                                            std::tuple{&store, 0.9, "store", &shortest[1]}}) {
    std::sort(list->begin(), list->end());
    for (std::size_t i = 0; i < list->size(); ++i) {
      EXPECT_GE(seconds((*list)[i] - pacersStart), static_cast<double>(i) * spacing)
          << kind << " request " << i;
      if (i > 0) {
        const double gap = seconds((*list)[i] - (*list)[i - 1]);
        EXPECT_GE(gap, spacing / 2) << kind << " request " << i;
        *least = std::min(*least, gap);
      }
    }
  }

  // The file holds exactly what memory holds.
  auto onDisk = load_store(state.dataPath, *clock, *secrets);
  ASSERT_TRUE(onDisk) << onDisk.error().message();
  StoreLock lock(state);
  EXPECT_TRUE(*onDisk == lock.store());
  std::printf(
      "stress: %d threads, %d commands ok, %zu Web API and %zu store requests (shortest "
      "gaps %.3f s and %.3f s), %d events\n",
      kThreads, ok.load(), api.size(), store.size(), shortest[0], shortest[1], sink.events.load());
}

// Threads that ask one after another while the pacer is busy are let through in the
// order they asked, each at least the spacing after the one before.
TEST(ConcurrencyStress, PacerIsFirstComeFirstServedUnderContention) {
  constexpr auto kSpacing = 250ms;
  RequestPacer pacer(kSpacing);
  pacer.wait_turn();  // the next caller has to wait
  constexpr int kThreads = 8;
  std::vector<std::chrono::steady_clock::time_point> granted(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Arrival order = i: each thread is asleep in the pacer before the next one starts.
    bool queued = false;
    threads.push_back(start_until_asleep([&, i] { granted[i] = pacer.wait_turn(); }, queued));
    EXPECT_TRUE(queued) << "thread " << i << " never waited in the pacer";
  }
  for (auto& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_GT(granted[i], granted[i - 1]) << "thread " << i << " overtook an earlier one";
    EXPECT_GE(granted[i] - granted[i - 1], kSpacing) << "thread " << i;
  }
}

}  // namespace
}  // namespace kelvora::testing
