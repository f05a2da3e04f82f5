// The three Steam commands in process, where the in-memory store and the exact requests
// can be inspected.

#include <gtest/gtest.h>

#include "commands/enrich.hpp"
#include "commands/sync.hpp"
#include "commands/test_connection.hpp"
#include "steam_fixture.hpp"
#include "support.hpp"
#include "support/direct_call.hpp"

namespace kelvora::testing {
namespace {

// The handlers as the router runs them, with these tests' Steam options.
Result<ConnectionTestResult> test_connection(AppState& state, const TestConnectionArgs& args,
                                             SteamClientOptions options) {
  DirectCall call(state, std::move(options));
  // The qualified name selects the real handler; this wrapper has the same name in the inner
  // namespace and would hide it.
  return kelvora::test_connection(call.ctx, args);
}
Result<BootstrapPayload> sync_library(AppState& state, SteamClientOptions options) {
  DirectCall call(state, std::move(options));
  return kelvora::sync_library(call.ctx);
}
Result<EnrichResult> enrich_games(AppState& state, const EnrichArgs& args, EventSink& events,
                                  SteamClientOptions options) {
  // The sink is passed by address, so the caller's object receives the events directly and can be
  // inspected after the call returns.
  DirectCall call(state, std::move(options), &events);
  return kelvora::enrich_games(call.ctx, args);
}

using testserver::FixtureConfig;
using testserver::FixtureDetails;
using testserver::FixtureFailure;
using testserver::FixturePlayer;
using testserver::SteamTestServer;

constexpr const char* kSteamId = "76561198000000001";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// Fixed clock for tests that check timestamps or ages, so stored times can be compared exactly and
// ages written as offsets from it.
constexpr std::int64_t kNow = 1'750'000'000;

// Counts requests for one exact path. A result of zero for a later call shows that the command
// stopped before reaching it.
std::size_t count_path(const std::vector<HttpRequest>& reqs, std::string_view path) {
  return static_cast<std::size_t>(std::count_if(
      reqs.begin(), reqs.end(), [&](const HttpRequest& r) { return r.path == path; }));
}
constexpr std::string_view kOwnedPath = "/IPlayerService/GetOwnedGames/v1/";
constexpr std::string_view kPlayerPath = "/ISteamUser/GetPlayerSummaries/v2/";
constexpr std::string_view kDetailsPath = "/api/appdetails";

// Sets the credentials in memory without saving, so tests can still check that a command created
// no data file. The lock is released on return, before a command needs the store.
void set_credentials(TestApp& app, std::string key = kKey) {
  auto lock = app.state->lock_store();
  lock->settings.steamId = kSteamId;
  lock->settings.apiKey = std::move(key);
}

// Builds an account that accepts kKey and has a visible player. Callers change single fields
// afterwards to create the failure they need.
FixtureConfig library(std::vector<testserver::FixtureGame> games) {
  FixtureConfig c;
  c.apiKey = kKey;
  c.player = FixturePlayer{kSteamId, "测试者", "https://a/m.jpg", "https://p/"};
  c.games = std::move(games);
  return c;
}

// Checks the key choice in order: no key, a typed key, a blank one with a stored key, and a wrong
// typed key. The store has no key until the typed case has passed, so that success cannot come
// from a stored one.
TEST(TestConnection, UsesTypedOrStoredKeyAndWritesNothing) {
  TestApp app;
  FixtureConfig c = library({});
  c.gameCount = 50;  // a count without a list
  SteamTestServer steam(c);
  auto o = loopback_options(steam.base_url());

  // No key anywhere: nothing is sent.
  auto missing = test_connection(*app.state, {kSteamId, std::nullopt}, o);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), AppError::missing_api_key());
  EXPECT_TRUE(steam.http().requests().empty());

  // This ID has 16 digits, one short of the required 17. The valid key beside it leaves the ID as
  // the reason for the refusal.
  EXPECT_EQ(test_connection(*app.state, {"7656119800000000", kKey}, o).error().message(),
            "Steam64ID 应为 17 位纯数字（通常以 7656119 开头）。");

  // A typed key, then blanks falling back to the stored key.
  auto typed =
      test_connection(*app.state, {std::string("  ") + kSteamId + " ", std::string(kKey)}, o);
  ASSERT_TRUE(typed) << typed.error().message();
  // The connection test reports the service's count even though the game list is empty;
  // sync_library treats the same answer as a private profile.
  EXPECT_EQ(typed->gameCount, 50u);
  EXPECT_EQ(typed->profile.personaName, "测试者");
  set_credentials(app);
  // A key made of spaces counts as absent, so the stored key is used instead.
  auto stored = test_connection(*app.state, {kSteamId, std::string("   ")}, o);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_FALSE(std::filesystem::exists(app.data_file()));

  // A refused key (the server wants another one).
  auto refused = test_connection(*app.state, {kSteamId, std::string(32, 'f')}, o);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::unauthorized());
}

TEST(TestConnection, GatewayPageStopsBeforeTheOwnedGamesCall) {
  TestApp app;
  SteamTestServer steam(library({{570, "Dota 2", 1, std::nullopt, 0}}));
  FixtureFailure portal;
  portal.endpoint = "player";
  // The status is 200, so the HTTP result looks like success and the problem shows only when the
  // body is parsed as JSON.
  portal.reply = HttpReply::json("<html><body>请登录</body></html>", 200);
  steam.fixture().add_failure(portal);
  auto r = test_connection(*app.state, {kSteamId, std::string(kKey)},
                           loopback_options(steam.base_url()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Steam 返回了异常的响应：Steam 玩家资料 返回格式异常，可能被网关拦截。");
  // The player summary is requested first, and its failure ends the command before the second
  // call.
  EXPECT_EQ(count_path(steam.http().requests(), kOwnedPath), 0u);
}

TEST(SyncLibrary, NoPlayerOrNoGamesLeavesTheStoreAlone) {
  TestApp app;
  set_credentials(app);
  FixtureConfig c = library({});
  // With no player in the answer, sync reports a private profile without asking for the games.
  c.hasPlayer = false;
  SteamTestServer steam(c);
  auto o = loopback_options(steam.base_url());
  auto noPlayer = sync_library(*app.state, o);
  ASSERT_FALSE(noPlayer);
  EXPECT_EQ(noPlayer.error(), AppError::private_profile());
  EXPECT_EQ(count_path(steam.http().requests(), kOwnedPath), 0u);

  c.hasPlayer = true;
  c.gameCount = 50;  // a count but no list: still private
  steam.fixture().set_config(c);
  auto noGames = sync_library(*app.state, o);
  ASSERT_FALSE(noGames);
  EXPECT_EQ(noGames.error().message(),
            "Steam 资料或游戏库不可见。请把「我的个人资料」与「游戏详情」设为公开后重试。");
  // Both failed syncs share this store, so one look at the end covers them: no games, no profile
  // and no sync record.
  auto lock = app.state->lock_store();
  EXPECT_TRUE(lock->games.empty());
  EXPECT_FALSE(lock->profile);
  EXPECT_FALSE(lock->sync);
  EXPECT_FALSE(std::filesystem::exists(app.data_file()));
}

// The merge is applied to the in-memory store before saving and is not rolled back when the save
// fails. The caller gets an IoError while the store already holds the new games, history and sync
// record.
TEST(SyncLibrary, FailedSaveKeepsTheMergeInMemory) {
  TestApp app(kNow);
  set_credentials(app);
  SteamTestServer steam(
      library({{570, "Dota 2", 100, 5, 1'700'000'000}, {440, "TF2", 0, std::nullopt, 0}}));
  // The temporary file's name is taken by a folder, so the save cannot create it.
  std::filesystem::create_directories(app.data_file().string() + ".tmp");
  auto r = sync_library(*app.state, loopback_options(steam.base_url()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ErrorCode::IoError);
  EXPECT_TRUE(r.error().message().starts_with("本地数据读写失败：创建临时数据文件失败: "))
      << r.error().message();
  EXPECT_FALSE(std::filesystem::exists(app.data_file()));
  auto lock = app.state->lock_store();
  ASSERT_EQ(lock->games.size(), 2u);
  EXPECT_EQ(lock->games[0].firstSeenAt, kNow);
  ASSERT_TRUE(lock->sync);
  EXPECT_EQ(lock->sync->source, "steam-web-api");
  EXPECT_EQ(lock->sync->gameCount, 2u);
  // A game with no playtime still gets a history point, with the value 0.
  EXPECT_EQ(lock->history.at("440"), (std::vector<HistoryPoint>{{kNow, 0}}));
}

// Freshness: metadata with content younger than 30 days and a price younger than 6 hours
// are not fetched again unless forced.
TEST(EnrichGames, FreshnessAndForce) {
  TestApp app(kNow);
  FixtureConfig c = library({});
  FixtureDetails d;
  d.genres = {"新类型"};
  d.price = testserver::FixturePrice{1000, 1000, 0, "CNY"};
  // The three games share the same new genre, so a stored genre tells whether a game was fetched:
  // the old text means it was skipped.
  for (std::uint32_t id : {1u, 2u, 3u}) c.details[id] = d;
  SteamTestServer steam(c);
  {
    auto lock = app.state->lock_store();
    for (std::uint32_t id : {1u, 2u, 3u}) {
      lock->games.push_back(StoredGame{id, "G" + std::to_string(id), 10, 0, 0, 1});
    }
    // Ten days old and with a genre, so it passes both metadata conditions; for games 1 and 2 the
    // price age alone decides.
    const AppMetadata fresh{{"旧类型"}, {}, "", "", {}, {}, false, kNow - 10 * 86'400, ""};
    lock->metadata["1"] = fresh;  // fresh, price fresh
    lock->prices["1"] = PriceSnapshot{5, 5, 0, "CNY", kNow - 2 * 3600};
    lock->metadata["2"] = fresh;  // price 7 hours old
    lock->prices["2"] = PriceSnapshot{5, 5, 0, "CNY", kNow - 7 * 3600};
    // Fetched just now, yet a developer name alone does not count as content. The price is current
    // too, so the missing content is what causes the request.
    lock->metadata["3"] = AppMetadata{{}, {}, "", "", {"dev"}, {}, false, kNow, ""};  // no content
    lock->prices["3"] = PriceSnapshot{5, 5, 0, "CNY", kNow};
  }
  RecordingSink events;
  auto o = loopback_options(steam.base_url());
  auto r = enrich_games(*app.state, EnrichArgs{{1, 2, 3}, std::nullopt}, events, o);
  ASSERT_TRUE(r) << r.error().message();
  // Games 2 and 3 are updated. Game 1 is skipped and counts as neither updated nor failed, but it
  // still produces a progress event, hence three events for two requests.
  EXPECT_EQ(r->updated, 2u);
  EXPECT_EQ(r->failed, 0u);
  auto reqs = steam.http().requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].param("appids"), "2");
  EXPECT_EQ(reqs[1].param("appids"), "3");
  EXPECT_EQ(events.events().size(), 3u);
  {
    auto lock = app.state->lock_store();
    EXPECT_EQ(lock->metadata.at("1").genres, std::vector<std::string>{"旧类型"});
    EXPECT_EQ(lock->metadata.at("2").genres, std::vector<std::string>{"新类型"});
    // The fixture's 1000 hundredths become 10.0 and replace the old price of 5.
    EXPECT_EQ(lock->prices.at("2").finalPrice, 10.0);
  }
  steam.http().clear_requests();
  // Game 1 was skipped a moment ago, so the single request here comes from the force flag.
  auto forced = enrich_games(*app.state, EnrichArgs{{1}, true}, events, o);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->updated, 1u);
  EXPECT_EQ(steam.http().requests().size(), 1u);
  // Coverage and the returned list span the whole library, though the batch named one game: 3 of 3
  // have content, which gives 1.0.
  EXPECT_DOUBLE_EQ(forced->coverage, 1.0);
  EXPECT_EQ(forced->games.size(), 3u);
}

TEST(EnrichGames, KeepsTheFirstEightErrorTexts) {
  TestApp app(kNow);
  SteamTestServer steam(library({}));  // no details at all: every game fails
  std::vector<std::uint32_t> ids;
  {
    auto lock = app.state->lock_store();
    // Ten failures are two more than the error list holds, so the cap can be told apart from the
    // failure count. Numbering starts at 1 because zero is dropped from a batch.
    for (std::uint32_t id = 1; id <= 10; ++id) {
      lock->games.push_back(StoredGame{id, "游戏" + std::to_string(id), 0, 0, 0, 1});
      ids.push_back(id);
    }
  }
  RecordingSink events;
  auto r =
      enrich_games(*app.state, EnrichArgs{ids, false}, events, loopback_options(steam.base_url()));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->updated, 0u);
  EXPECT_EQ(r->failed, 10u);
  // The list stops at eight while the failure count and the progress events still run to ten.
  ASSERT_EQ(r->errors.size(), 8u);
  EXPECT_EQ(r->errors[0], "游戏1: 商店数据暂时不可用：该游戏在当前区域没有可用的商店数据。");
  EXPECT_TRUE(r->errors[7].starts_with("游戏8: ")) << r->errors[7];
  EXPECT_EQ(r->coverage, 0.0);
  EXPECT_FALSE(std::filesystem::exists(app.data_file()));  // failures write nothing
  const auto evs = events.events();
  ASSERT_EQ(evs.size(), 10u);
  EXPECT_EQ(evs[9].payload, R"({"done":10,"total":10,"appId":10,"name":"游戏10","ok":false})");
}

TEST(EnrichGames, RefusedBatchesSendNothing) {
  TestApp app;
  SteamTestServer steam(library({}));
  RecordingSink events;
  auto o = loopback_options(steam.base_url());
  // Zeros are removed before the batch is checked, so two of them amount to an empty batch.
  EXPECT_EQ(enrich_games(*app.state, EnrichArgs{{0, 0}, std::nullopt}, events, o).error().message(),
            "没有可补全的游戏。");
  {
    auto lock = app.state->lock_store();
    lock->settings.proxyUrl = "socks5://127.0.0.1:1080";
  }
  // AppID 1 makes the batch valid, so the refusal comes from the stored proxy setting.
  EXPECT_EQ(enrich_games(*app.state, EnrichArgs{{1}, std::nullopt}, events, o).error().message(),
            "代理仅支持 http:// 或 https:// 地址。");
  // An AppID outside the library would still report progress, so the absence of events shows that
  // both calls ended before the first game.
  EXPECT_TRUE(events.events().empty());
  EXPECT_TRUE(steam.http().requests().empty());
}

}  // namespace
}  // namespace kelvora::testing
