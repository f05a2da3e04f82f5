// Enrichment with the connection down: three games in a row that cannot reach the store
// stop the run with the connection's error, those games stay due and unreported, and
// what was stored before stays stored. A store that answers badly for some games does not
// stop anything.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "commands/bootstrap.hpp"
#include "commands/enrich.hpp"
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
using testserver::FixtureFailure;
using testserver::FixturePrice;
using testserver::SteamTestServer;

constexpr std::int64_t kNow = 1'750'000'000;
constexpr std::int64_t kDay = 86'400;

FixtureDetails complete_details(std::uint32_t id) {
  FixtureDetails d;
  d.genres = {"动作"};
  d.categories = {"单人"};
  d.shortDescription = "游戏 " + std::to_string(id);
  d.price = FixturePrice{1000 + id, 2000, 50, "CNY"};
  return d;
}

std::vector<std::uint32_t> ids_up_to(std::uint32_t n) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = 1; id <= n; ++id) ids.push_back(id);
  return ids;
}

void add_games(TestApp& app, const std::vector<std::uint32_t>& ids) {
  auto lock = app.state->lock_store();
  for (std::uint32_t id : ids) {
    lock->games.push_back(StoredGame{id, "游戏" + std::to_string(id), 60, 0, kNow - kDay, 1});
  }
}

void set_proxy(TestApp& app, std::string proxy) {
  auto lock = app.state->lock_store();
  lock->settings.proxyUrl = std::move(proxy);
}

Result<EnrichLibraryResult> enrich_library(AppState& state, EventSink& events,
                                           SteamClientOptions options) {
  DirectCall call(state, std::move(options), &events);
  return kelvora::enrich_library(call.ctx, EnrichLibraryArgs{});
}

Result<EnrichResult> enrich_games(AppState& state, EventSink& events, SteamClientOptions options,
                                  std::vector<std::uint32_t> ids) {
  DirectCall call(state, std::move(options), &events);
  return kelvora::enrich_games(call.ctx, EnrichArgs{std::move(ids), false});
}

EnrichmentStatus enrichment_status(TestApp& app) {
  auto lock = app.state->lock_store();
  return build_state_bootstrap(*app.state, lock.store()).enrichment;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The road to the store is out: refused, through a dead proxy, or a server that takes
// the connection and never answers. Refused connections run with the program's own
// pacing and back-off, so the time is the one a user waits; the time-out case shortens
// the client's time-outs, which is all it needs.
TEST(EnrichOffline, ThreeUnreachableGamesStopTheRunWithTheConnectionsError) {
  struct Case {
    const char* what;
    std::string storeBase;  // empty: the hanging server
    std::string proxy;
    ErrorCode code;
    std::string message;
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port());
  FixtureConfig hangs;
  FixtureFailure hang;
  hang.endpoint = "details";
  hang.times = -1;
  hang.reply.action = HttpReply::Action::Hang;
  hangs.failures = {hang};
  SteamTestServer hanging(hangs);
  const std::vector<Case> cases = {
      {"refused", refused, "", ErrorCode::Network,
       "无法连接 Steam：商店 AppID 3: 无法建立连接（网络或代理不可用）（未使用代理）"},
      {"dead proxy", "http://127.0.0.1:9", refused, ErrorCode::Network,
       "无法连接 Steam：商店 AppID 3: 无法建立连接（网络或代理不可用）（已使用代理）"},
      {"no answer", "", "", ErrorCode::Timeout,
       "访问 Steam 超时。请检查网络或设置本地代理后重试。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp app(kNow);
    add_games(app, ids_up_to(40));
    set_proxy(app, c.proxy);
    SteamClientOptions o = loopback_options(c.storeBase.empty() ? hanging.base_url() : c.storeBase);
    if (c.storeBase.empty()) {
      o.connectTimeout = 300ms;
      o.requestTimeout = 300ms;
    }
    RecordingSink events;
    const auto started = std::chrono::steady_clock::now();
    auto r = enrich_library(*app.state, events, o);
    const double took = seconds_since(started);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_LT(took, 30.0);
    std::printf("[ %s ] the run stopped after %.1f s\n", c.what, took);
    EXPECT_TRUE(events.events().empty()) << "no game was tried to the end";

    // Left as cut off, so the page can offer to go on; every game still due.
    EXPECT_EQ(enrichment_status(app), (EnrichmentStatus{false, true, 40}));
    EXPECT_FALSE(std::filesystem::exists(journal_path_for(app.data_file())));
    auto disk = load_store(app.data_file(), *app.clock, *app.state->secrets);
    ASSERT_TRUE(disk) << disk.error().message();
    EXPECT_TRUE(disk->enrichmentRun);
    EXPECT_TRUE(disk->enrichAttempts.empty()) << "nothing remembered about the games";
    EXPECT_TRUE(disk->metadata.empty());
  }
}

// The connection comes and goes: games reached in between are stored and stay stored when
// the run stops at last, and the run goes on later with exactly the games it left.
TEST(EnrichOffline, StoredGamesStayWhenTheConnectionGoesAndTheNextRunGoesOn) {
  TestApp app(kNow);
  app.state->pacers = SteamPacers::make(5ms);
  FixtureConfig c;
  for (std::uint32_t id : ids_up_to(6)) c.details[id] = complete_details(id);
  // Requests for 1, 2 and 4 get no answer before the time-out; 3, 5 and 6 are served.
  for (std::uint32_t id : {1u, 2u, 4u}) {
    FixtureFailure hang;
    hang.endpoint = "details";
    hang.appId = id;
    hang.times = -1;
    hang.reply.action = HttpReply::Action::Hang;
    c.failures.push_back(hang);
  }
  SteamTestServer steam(c);
  add_games(app, ids_up_to(6));
  SteamClientOptions o = loopback_options(steam.base_url(), std::make_shared<RecordingTimer>());
  o.connectTimeout = 300ms;
  o.requestTimeout = 300ms;
  RecordingSink events;
  // 1 and 2 fail, 3 gets through, 4 fails, 5 and 6 get through; then the retries of 1, 2
  // and 4 fail in a row.
  auto r = enrich_library(*app.state, events, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::Timeout);
  EXPECT_EQ(steam.fixture().served_details(), (std::vector<std::uint32_t>{3, 5, 6}));
  // Progress counts the three stored games only, numbered from 1.
  std::vector<std::string> progress;
  for (const auto& e : events.events()) {
    progress.push_back(e.payload.substr(0, e.payload.find(R"(,"name")")));
  }
  EXPECT_EQ(progress, (std::vector<std::string>{R"({"done":1,"total":6,"appId":3)",
                                                R"({"done":2,"total":6,"appId":5)",
                                                R"({"done":3,"total":6,"appId":6)"}));
  EXPECT_EQ(enrichment_status(app), (EnrichmentStatus{false, true, 3}));
  {
    auto disk = load_store(app.data_file(), *app.clock, *app.state->secrets);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->metadata.size(), 3u);
    EXPECT_TRUE(disk->metadata.contains("5"));
    EXPECT_TRUE(disk->enrichmentRun);
  }

  // The network is back: the next run fetches just the three it left, and finishes.
  steam.fixture().set_config([&] {
    FixtureConfig ok;
    for (std::uint32_t id : ids_up_to(6)) ok.details[id] = complete_details(id);
    return ok;
  }());
  RecordingSink again;
  auto next = enrich_library(*app.state, again, o);
  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(next->run.updated, 3u);
  EXPECT_EQ(next->run.failed, 0u);
  EXPECT_EQ(next->remaining, 0u);
  EXPECT_EQ(steam.fixture().served_details(), (std::vector<std::uint32_t>{3, 5, 6, 1, 2, 4}));
  EXPECT_EQ(enrichment_status(app), (EnrichmentStatus{false, false, 0}));
}

// What the store says about single games — no data in this region, a server error, a
// body that is not JSON, a refusal — never stops a run, however many come in a row; and
// one game that cannot be reached among reachable ones is only a failure.
TEST(EnrichOffline, StoreAnswersAboutSingleGamesDoNotStopTheRun) {
  TestApp app(kNow);
  app.state->pacers = SteamPacers::make(5ms);
  FixtureConfig c;
  c.details[9] = complete_details(9);
  c.details[10] = complete_details(10);
  // 1-3: no entry, the store answers success false.
  auto fail = [&](std::uint32_t id, HttpReply reply) {
    FixtureFailure f;
    f.endpoint = "details";
    f.appId = id;
    f.times = -1;
    f.reply = std::move(reply);
    c.failures.push_back(f);
  };
  for (std::uint32_t id : {4u, 5u, 6u}) fail(id, HttpReply::json("{}", 500));
  fail(7, HttpReply::json("<html>gateway</html>"));
  fail(8, HttpReply::json("{}", 403));
  HttpReply hang;
  hang.action = HttpReply::Action::Hang;
  fail(11, hang);
  SteamTestServer steam(c);
  add_games(app, ids_up_to(11));
  SteamClientOptions o = loopback_options(steam.base_url(), std::make_shared<RecordingTimer>());
  o.connectTimeout = 300ms;
  o.requestTimeout = 300ms;

  RecordingSink events;
  auto r = enrich_library(*app.state, events, o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->run.updated, 2u);
  EXPECT_EQ(r->run.failed, 9u);
  EXPECT_EQ(events.events().size(), 11u);
  EXPECT_EQ(r->remaining, 6u) << "4-8 and 11 stay due; 1-3 are left alone for a while";
  EXPECT_FALSE(enrichment_status(app).interrupted);

  RecordingSink batchEvents;
  auto batch = enrich_games(*app.state, batchEvents, o, ids_up_to(8));
  ASSERT_TRUE(batch) << batch.error().message();
  EXPECT_EQ(batch->failed, 8u);
  EXPECT_EQ(batchEvents.events().size(), 8u);
}

// The 30-game batch stops the same way, and reports games cut off by a connection that
// came back as failed, in batch order.
TEST(EnrichOffline, BatchStopsForTheConnectionToo) {
  TestApp app(kNow);
  add_games(app, ids_up_to(10));
  RecordingSink events;
  const auto started = std::chrono::steady_clock::now();
  auto r = enrich_games(*app.state, events,
                        loopback_options("http://127.0.0.1:" + std::to_string(closed_port())),
                        ids_up_to(10));
  const double took = seconds_since(started);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::Network);
  EXPECT_EQ(r.error().message(),
            "无法连接 Steam：商店 AppID 3: 无法建立连接（网络或代理不可用）（未使用代理）");
  EXPECT_LT(took, 30.0);
  std::printf("[ batch, refused ] the run stopped after %.1f s\n", took);
  EXPECT_TRUE(events.events().empty());

  app.state->pacers = SteamPacers::make(5ms);
  FixtureConfig c;
  for (std::uint32_t id : ids_up_to(4)) c.details[id] = complete_details(id);
  for (std::uint32_t id : {1u, 3u}) {
    FixtureFailure hang;
    hang.endpoint = "details";
    hang.appId = id;
    hang.times = -1;
    hang.reply.action = HttpReply::Action::Hang;
    c.failures.push_back(hang);
  }
  SteamTestServer steam(c);
  SteamClientOptions o = loopback_options(steam.base_url(), std::make_shared<RecordingTimer>());
  o.connectTimeout = 300ms;
  o.requestTimeout = 300ms;
  RecordingSink mixed;
  auto m = enrich_games(*app.state, mixed, o, {1, 2, 3, 99});
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->updated, 1u);
  EXPECT_EQ(m->failed, 2u);
  std::vector<std::string> order;
  for (const auto& e : mixed.events()) {
    const auto at = e.payload.find(R"("appId":)");
    const auto ok = e.payload.find(R"("ok":)");
    order.push_back(e.payload.substr(at + 8, e.payload.find(',', at) - at - 8) + ":" +
                    e.payload.substr(ok + 5, 1));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1:f", "2:t", "3:f", "99:t"}));
  ASSERT_EQ(m->errors.size(), 2u);
  EXPECT_EQ(m->errors[0], "游戏1: 访问 Steam 超时。请检查网络或设置本地代理后重试。");
}

}  // namespace
}  // namespace kelvora::testing
