// Whole-library enrichment against the pretend Steam: which games are fetched and which
// are left alone, retries of network trouble, cancelling, and the real kelvora-cmd killed
// mid-run and started again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "commands/bootstrap.hpp"
#include "commands/enrich.hpp"
#include "steam_fixture.hpp"
#include "store/codec.hpp"
#include "store/journal.hpp"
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

// Every run is pinned to this instant, through TestApp in the in-process tests and through --now
// for the real program, so ages such as "8 days later" come out exact.
constexpr std::int64_t kNow = 1'750'000'000;
constexpr std::int64_t kDay = 86'400;

// Shadows the command of the same name, hence the qualified call below. Each call gets its own
// DirectCall, options and sink, while the AppState is shared; that lets one test start two runs on
// the same state.
Result<EnrichLibraryResult> enrich_library(AppState& state, EventSink& events,
                                           SteamClientOptions options, bool force = false) {
  DirectCall call(state, std::move(options), &events);
  return kelvora::enrich_library(call.ctx, EnrichLibraryArgs{force});
}

// Content and price are both present, which is what counts as complete. Tests take pieces away
// from this to make the games the store cannot finish.
FixtureDetails complete_details(std::uint32_t id) {
  FixtureDetails d;
  d.genres = {"类型" + std::to_string(id % 7)};
  d.categories = {"单人"};
  d.shortDescription = "游戏 " + std::to_string(id);
  // Prices are in hundredths: game 1 gets 1000 + 1 = 1001, which is read back from the data file
  // as 10.01.
  d.price = FixturePrice{1000 + id, 2000, 50, "CNY"};
  return d;
}

// Fills the library directly, without a sync. The names matter, since the expected error texts and
// progress events repeat them.
void add_games(TestApp& app, const std::vector<std::uint32_t>& ids) {
  auto lock = app.state->lock_store();
  for (std::uint32_t id : ids) {
    lock->games.push_back(StoredGame{id, "游戏" + std::to_string(id), 60, 0, kNow - kDay, 1});
  }
}

// Lists requests in the order they arrived, one entry per attempt, so a game that was retried
// shows up several times.
std::vector<std::string> details_ids(const SteamTestServer& steam) {
  std::vector<std::string> ids;
  for (const auto& r : const_cast<SteamTestServer&>(steam).http().requests()) {
    if (r.path == "/api/appdetails") ids.push_back(r.param("appids"));
  }
  return ids;
}

// A game the store cannot complete is remembered: not fetched again until its quiet
// period is over, unless forced; complete games are never fetched.
TEST(EnrichLibrary, RemembersWhatTheStoreCannotCompleteAndSkipsItForAWhile) {
  TestApp app(kNow);
  // A 5 ms spacing keeps the run short; the cancel test leaves the pacers alone because it needs
  // the long waits.
  app.state->pacers = SteamPacers::make(5ms);
  FixtureConfig c;
  c.details[1] = complete_details(1);
  // 2: no entry, the store answers success false.
  c.details[3] = complete_details(3);
  c.details[3].price.reset();  // sold, but no price in this region
  c.details[4] = complete_details(4);
  c.details[4].genres.clear();
  c.details[4].categories.clear();  // an answer with nothing to show
  // The server could answer for 5, so its absence from the request list shows that it was skipped
  // and not that it failed.
  c.details[5] = complete_details(5);
  SteamTestServer steam(c);
  add_games(app, {1, 2, 3, 4, 5});
  {
    auto lock = app.state->lock_store();  // 5 is complete already
    // It takes both the metadata and the price entry to make 5 complete; game 3 below has content
    // but no price and becomes due again.
    lock->metadata["5"] = AppMetadata{{"动作"}, {}, "", "", {}, {}, false, kNow, ""};
    lock->prices["5"] = PriceSnapshot{1, 1, 0, "CNY", kNow};
  }
  const auto o = loopback_options(steam.base_url());
  RecordingSink events;

  auto first = enrich_library(*app.state, events, o);
  ASSERT_TRUE(first) << first.error().message();
  // Game 2 appears once: "success false" is an answer, so it is not retried as network trouble is.
  EXPECT_EQ(details_ids(steam), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(first->run.updated, 3u);  // 1, 3 and 4 stored what the store had
  EXPECT_EQ(first->run.failed, 1u);
  EXPECT_EQ(
      first->run.errors,
      std::vector<std::string>{"游戏2: 商店数据暂时不可用：该游戏在当前区域没有可用的商店数据。"});
  EXPECT_FALSE(first->cancelled);
  EXPECT_EQ(first->remaining, 0u);
  const auto evs = events.events();
  // One event per game that was due, the failed one included; 5 was not due, so the total is 4.
  ASSERT_EQ(evs.size(), 4u);
  EXPECT_EQ(evs[3].payload,
            R"({"done":4,"total":4,"appId":4,"name":"游戏4","ok":true,"etaSeconds":0})");
  // The first estimate depends on timing, so only its presence is checked; the last one is 0
  // because nothing is left.
  EXPECT_TRUE(evs[0].payload.find(R"("etaSeconds":)") != std::string::npos);

  {
    // Read from the file, not from memory, to show that the outcomes were saved.
    auto disk = decode_store(read_file(app.data_file()));
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->enrichAttempts.at("2").outcome, "not-available");
    EXPECT_EQ(disk->enrichAttempts.at("3").outcome, "no-price");
    EXPECT_EQ(disk->enrichAttempts.at("4").outcome, "no-content");
    EXPECT_FALSE(disk->enrichAttempts.contains("1"));
    EXPECT_FALSE(disk->enrichmentRun) << "a finished run leaves no marker";
    EXPECT_EQ(disk->prices.at("1").finalPrice, 10.01);
    EXPECT_FALSE(std::filesystem::exists(journal_path_for(app.data_file())));
  }

  // The rows run in order on one state, each building on the attempts the earlier ones stored. At
  // 8 days 2 and 4 are due but 3, which only lacks a price, is not. At 14 days 2 and 4 were asked
  // 6 days before and 3 is still quiet. At 30 days all three are due, and force fetches them again
  // at the same instant.
  struct Later {
    std::int64_t at;
    bool force;
    std::vector<std::string> fetched;
  };
  for (const Later& l : std::vector<Later>{{kNow + 3600, false, {}},
                                           {kNow + 8 * kDay, false, {"2", "4"}},
                                           {kNow + 14 * kDay, false, {}},
                                           {kNow + 30 * kDay, false, {"2", "3", "4"}},
                                           {kNow + 30 * kDay, true, {"2", "3", "4"}}}) {
    SCOPED_TRACE(l.at - kNow);
    // Without this the list would still hold the requests of the earlier rows.
    steam.http().clear_requests();
    app.clock->set(l.at);
    auto again = enrich_library(*app.state, events, o, l.force);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(details_ids(steam), l.fetched);
    EXPECT_EQ(again->run.updated + again->run.failed, l.fetched.size());
  }
}

// Network trouble and 5xx answers send a game to the back of the queue, twice at most;
// only then does it count as failed.
TEST(EnrichLibrary, NetworkTroubleIsRetriedLaterInTheRun) {
  TestApp app(kNow);
  app.state->pacers = SteamPacers::make(5ms);
  FixtureConfig c;
  for (std::uint32_t id : {1u, 2u, 3u, 4u}) c.details[id] = complete_details(id);
  FixtureFailure flaky;  // one request round of three attempts fails
  flaky.endpoint = "details";
  flaky.appId = 2;
  // Three failures use up exactly one round, so the fourth request, made when 2 comes round again,
  // is served.
  flaky.times = 3;
  flaky.reply = HttpReply::json("{}", 503);
  FixtureFailure broken = flaky;  // never answers well
  broken.appId = 4;
  // Never runs out: the first try and two returns to the queue, at three attempts each, make the 9
  // requests counted below.
  broken.times = -1;
  c.failures = {flaky, broken};
  SteamTestServer steam(c);
  add_games(app, {1, 2, 3, 4});
  RecordingSink events;
  auto timer = std::make_shared<RecordingTimer>();
  auto r = enrich_library(*app.state, events, loopback_options(steam.base_url(), timer));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->run.updated, 3u);
  EXPECT_EQ(r->run.failed, 1u);
  ASSERT_EQ(r->run.errors.size(), 1u);
  EXPECT_TRUE(r->run.errors[0].starts_with("游戏4: ")) << r->run.errors[0];
  EXPECT_EQ(r->remaining, 1u) << "4 is still due: trouble on the road is not remembered";
  const auto ids = details_ids(steam);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "2"), 4) << "three failed attempts, then served";
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "4"), 9) << "three rounds of three attempts";
  // Progress counts each game once, in the order they finished.
  std::vector<std::string> order;
  for (const auto& e : events.events()) {
    // Skips the 8 characters of "appId": and takes one digit, which is enough for ids below 10.
    order.push_back(e.payload.substr(e.payload.find("\"appId\":") + 8, 1));
  }
  // 2 and 4 go to the back after their first round, so 3 finishes before 2; 4 comes last, after
  // its third round.
  EXPECT_EQ(order, (std::vector<std::string>{"1", "3", "2", "4"}));
}

// Cancel with the store's real spacing: the run stops within a second, mid-wait, keeps
// what it stored, and says how many games are left; a second run meanwhile is refused.
TEST(EnrichLibrary, CancelStopsWithinASecondAndASecondRunIsRefused) {
  TestApp app(kNow);
  FixtureConfig c;
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = 1; id <= 20; ++id) {
    c.details[id] = complete_details(id);
    ids.push_back(id);
  }
  SteamTestServer steam(c);
  add_games(app, ids);
  RecordingSink events;
  const auto o = loopback_options(steam.base_url());
  // The lambda borrows the state, sink and options. They are declared earlier, and a future from
  // std::async waits in its destructor, so they outlive the run even if an ASSERT returns early.
  auto running =
      std::async(std::launch::async, [&] { return enrich_library(*app.state, events, o); });
  while (events.events().size() < 3) std::this_thread::sleep_for(10ms);

  // A sink of its own, so the refused call cannot disturb the count of the running one.
  RecordingSink other;
  auto second = enrich_library(*app.state, other, o);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().code, ErrorCode::InvalidInput);
  EXPECT_EQ(second.error().message(), "已有补全任务正在进行，请等它完成或先取消。");
  {
    auto lock = app.state->lock_store();
    const auto view = build_state_bootstrap(*app.state, lock.store());
    EXPECT_TRUE(view.enrichment.running);
    EXPECT_FALSE(view.enrichment.interrupted);
  }

  // Taken before the cancel, so the one-second limit covers that call as well.
  const auto cancelled = std::chrono::steady_clock::now();
  EXPECT_TRUE(cancel_enrichment(*app.state));
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
  auto r = running.get();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 1s);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->cancelled);
  // How many games got through varies from run to run, so the other figures are measured against
  // the events: with 4 stored, 16 must remain.
  const std::size_t stored = events.events().size();
  EXPECT_EQ(r->run.updated, stored);
  EXPECT_EQ(r->remaining, 20u - stored);
  EXPECT_EQ(details_ids(steam).size(), stored) << "no request after the cancel";
  EXPECT_FALSE(cancel_enrichment(*app.state)) << "nothing runs any more";

  auto lock = app.state->lock_store();
  const auto view = build_state_bootstrap(*app.state, lock.store());
  EXPECT_FALSE(view.enrichment.running);
  EXPECT_FALSE(view.enrichment.interrupted) << "cancelled, not cut off";
  EXPECT_EQ(view.enrichment.remaining, 20u - stored);
  auto disk = decode_store(read_file(app.data_file()));
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->prices.size(), stored);
}

// ---- The real kelvora-cmd ------------------------------------------------------------

class EnrichLibraryCmd : public ::testing::Test {
 protected:
  // Prepares the data directory through the program's own commands: the settings first, since the
  // sync needs the account and key, then a sync that brings in the games.
  void SetUp() override {
    FixtureConfig c;
    for (std::uint32_t id = 1; id <= kGames; ++id) {
      c.details[id] = complete_details(id);
      c.games.push_back({id, "游戏" + std::to_string(id), 30, std::nullopt, kNow - kDay});
    }
    c.apiKey = "0123456789abcdef0123456789abcdef";
    steam_ = std::make_unique<SteamTestServer>(c);
    ASSERT_EQ(
        wait(spawn(
            {"save_settings",
             R"({"input":{"steamId":"76561198000000001","apiKey":"0123456789abcdef0123456789abcdef","theme":"system","valueThreshold":2,"proxyUrl":"","autoEnrich":true}})"})),
        0);
    ASSERT_EQ(wait(spawn({"sync_library"})), 0) << read_file(tmp_ / "out");
  }

  // Each command is a new process on the same data directory, so what one leaves behind is what
  // the next one finds.
  pid_t spawn(std::vector<std::string> args) {
    std::vector<std::string> all = {
        KELVORA_CMD_PATH,     "--data-dir",       (tmp_ / "data").string(), "--now",
        std::to_string(kNow), "--steam-api-base", steam_->base_url(),       "--store-base",
        steam_->base_url()};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = spawn_as_user(tmp_.path(), std::move(all));
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_GE(pid, 0);
    return pid;
  }

  // One number for both endings: the exit code, or the signal negated, so a SIGKILL gives -9.
  static int wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  // Waits until the running command has reported `n` games.
  std::size_t wait_for_progress(std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      const std::string err = read_file(tmp_ / "err");
      const auto lines = static_cast<std::size_t>(std::count(err.begin(), err.end(), '\n'));
      // May be more than n, as several games can finish between two polls.
      if (lines >= n) return lines;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no progress";
    return 0;
  }

  // The server lives in the test process, so its record survives the killed command and spans all
  // runs of a test.
  std::vector<std::uint32_t> served() { return steam_->fixture().served_details(); }

  // Must leave games to fetch after the 4 waited for before the kill, and enough for two cancelled
  // runs in a row that each wait for 2.
  static constexpr std::uint32_t kGames = 12;
  TempDir tmp_;
  std::unique_ptr<SteamTestServer> steam_;
};

// SIGKILL mid-run loses at most the game in flight; the next start folds the journal in,
// reports the cut-off run, and the next run fetches only what is missing.
TEST_F(EnrichLibraryCmd, KilledRunResumesWithoutFetchingAnythingTwice) {
  pid_t pid = spawn({"enrich_library", "{}"});
  const std::size_t reported = wait_for_progress(4);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Also shows that the run was still going; a finished one would have given its exit code.
  EXPECT_EQ(wait(pid), -SIGKILL);
  const auto firstRun = served();
  // A game can be served but not yet reported, so this is not an equality.
  EXPECT_GE(firstRun.size(), reported);
  EXPECT_TRUE(std::filesystem::exists(tmp_ / "data" / std::string(kJournalFileName)));

  ASSERT_EQ(wait(spawn({"get_bootstrap"})), 0);
  const std::string boot = read_file(tmp_ / "out");
  // The match stops before the number, which depends on where the kill fell.
  EXPECT_NE(boot.find(R"("enrichment":{"running":false,"interrupted":true,"remaining":)"),
            std::string::npos)
      << boot.substr(boot.rfind("enrichment") == std::string::npos ? 0 : boot.rfind("enrichment"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "data" / std::string(kJournalFileName)))
      << "folded into the data file at start-up";

  ASSERT_EQ(wait(spawn({"enrich_library", "{}"})), 0) << read_file(tmp_ / "out");
  const std::string result = read_file(tmp_ / "out");
  EXPECT_NE(result.find(R"("failed":0)"), std::string::npos);
  EXPECT_TRUE(result.ends_with(R"("errors":[],"cancelled":false,"remaining":0})") ||
              result.ends_with(R"("errors":[],"cancelled":false,"remaining":0})"
                               "\n"))
      << result.substr(result.rfind("errors"));
  const auto all = served();
  std::set<std::uint32_t> distinct(all.begin(), all.end());
  EXPECT_EQ(distinct.size(), kGames);
  // Only the game in flight at the kill may have been asked for twice.
  EXPECT_LE(all.size(), kGames + 1u);
}

// The SIGTERM pass carries on with the library the SIGINT pass left partly enriched.
TEST_F(EnrichLibraryCmd, SigintCancelsAndStillPrintsTheResult) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    pid_t pid = spawn({"enrich_library", "{}"});
    // Makes sure the signal meets a run under way and not a program still starting.
    wait_for_progress(2);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, sig), 0);
    // Exit code 0 shows the signal was handled; dying of it would give the negated signal number.
    EXPECT_EQ(wait(pid), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
    const std::string out = read_file(tmp_ / "out");
    EXPECT_NE(out.find(R"("cancelled":true)"), std::string::npos) << out.substr(0, 200);
  }
}

}  // namespace
}  // namespace kelvora::testing
