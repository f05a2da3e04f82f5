// The twelve commands from many threads at once against the loopback Steam server. Every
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
#include <vector>

#include "commands/router.hpp"
#include "lib/startup.hpp"
#include "platform/secret.hpp"
#include "steam_fixture.hpp"
#include "store/persistence.hpp"
#include "support/temp_dir.hpp"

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

TEST(ConcurrencyStress, TwelveCommandsFromManyThreads) {
  TempDir tmp;
  auto clock = std::make_shared<FixedClock>(kNow);
  auto secrets = std::make_shared<platform::FileKeyProtector>(tmp / "config" / "secret.key");
  auto started = start_app_state(StartupOptions{tmp / "data", clock, secrets});
  ASSERT_TRUE(started) << started.error();
  AppState& state = **started;

  // Every Steam request checks that the store lock can be had: a command that waited for
  // Steam while holding it would keep this check waiting until its own request gave up.
  SteamFixture fixture(library());
  std::mutex probesMutex;
  std::vector<std::future<void>> probes;
  std::atomic<int> lockHeldAcrossRequest{0};
  HttpServer server([&](const HttpRequest& req) {
    auto probe = std::async(std::launch::async, [&state] { StoreLock lock(state); });
    if (probe.wait_for(10s) != std::future_status::ready) lockHeldAcrossRequest.fetch_add(1);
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

  const std::string settings = std::string(R"({"input":{"steamId":")") + kSteamId +
                               R"(","apiKey":")" + kKey +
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
  };
  ASSERT_EQ(calls.size(), kCommands.size());

  constexpr int kThreads = 8;
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread runs all twelve, starting at a different command.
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
  EXPECT_EQ(lockHeldAcrossRequest.load(), 0) << "a Steam request arrived while the store lock was held";
  EXPECT_GT(ok.load(), kThreads * 6);

  // Pacing: per kind, arrivals at least the spacing apart. The server sees arrivals, not
  // the instants the pacer let requests go, so allow for send latency on a busy machine;
  // a missing or per-client pacer shows up as gaps near zero.
  constexpr double kSlack = 0.06;
  std::vector<std::chrono::steady_clock::time_point> api, store;
  for (const HttpRequest& r : server.requests()) {
    (r.path.find("appdetails") != std::string::npos ? store : api).push_back(r.receivedAt);
  }
  ASSERT_GE(api.size(), static_cast<std::size_t>(kThreads * 2));
  ASSERT_FALSE(store.empty());
  for (auto* list : {&api, &store}) std::sort(list->begin(), list->end());
  for (std::size_t i = 1; i < api.size(); ++i) {
    EXPECT_GE(seconds(api[i] - api[i - 1]), 0.42 - kSlack) << "Web API request " << i;
  }
  for (std::size_t i = 1; i < store.size(); ++i) {
    EXPECT_GE(seconds(store[i] - store[i - 1]), 0.9 - kSlack) << "store request " << i;
  }

  // The file holds exactly what memory holds.
  auto onDisk = load_store(state.dataPath, *clock, *secrets);
  ASSERT_TRUE(onDisk) << onDisk.error().message();
  StoreLock lock(state);
  EXPECT_TRUE(*onDisk == lock.store());
  std::printf("stress: %d threads, %d commands ok, %zu Web API and %zu store requests, %d events\n",
              kThreads, ok.load(), api.size(), store.size(), sink.events.load());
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
    threads.emplace_back([&, i] { granted[i] = pacer.wait_turn(); });
    std::this_thread::sleep_for(25ms);  // arrival order = i, well inside one spacing
  }
  for (auto& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_GT(granted[i], granted[i - 1]) << "thread " << i << " overtook an earlier one";
    EXPECT_GE(granted[i] - granted[i - 1], kSpacing) << "thread " << i;
  }
}

}  // namespace
}  // namespace kelvora::testing
