// sync_library and enrich_games end to end: the real kelvora-cmd process, its data file on
// disk, and the pretend Steam server.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "steam_fixture.hpp"
#include "store/codec.hpp"
#include "support.hpp"

namespace kelvora::testing {
namespace {

using testserver::FixtureConfig;
using testserver::FixtureDetails;
using testserver::FixtureGame;
using testserver::FixturePlayer;
using testserver::FixturePrice;
using testserver::SteamTestServer;

constexpr const char* kSteamId = "76561198000000001";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// 10:00 UTC on one day; the next day starts 14 hours later.
constexpr std::int64_t kDay1 = 1'749'981'600 + 10 * 3600;
// Adding exactly 86,400 seconds lands on the next UTC date at the same time of day, so history
// recorded here belongs to a new day whatever hour kDay1 has.
constexpr std::int64_t kDay2 = kDay1 + 86'400;

// Outcome of one process run. The exit value stays -1 when the process could not be started or did
// not end normally, so it cannot pass for the 0 and 1 that the tests expect.
struct CmdRun {
  int exit = -1;
  std::string out;
  std::string err;
  // Splits stderr into lines without their newlines; a final newline adds no empty entry.
  // Comparing the whole vector therefore also catches stray output between or after the progress
  // events.
  std::vector<std::string> events() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

class CmdE2E : public ::testing::Test {
 protected:
  // Prepares the server and then stores the credentials through save_settings, so later runs load
  // them from the data file as a separate process must. The server has to exist first because
  // run() asks it for its address.
  void SetUp() override {
    FixtureConfig c;
    c.apiKey = kKey;
    c.player =
        FixturePlayer{kSteamId, "玩家甲", "https://a/m.jpg", "https://steamcommunity.com/id/a/"};
    // AppID 20 appears twice with different names and playtimes, which shows which entry the sync
    // keeps. The four entries become three stored games.
    c.games = {{10, "Alpha", 100, 20, 1'749'000'000},
               {20, "Beta", 0, std::nullopt, 0},
               {20, "Beta again", 999, std::nullopt, 0},
               {30, "Gamma", 50, std::nullopt, 1'748'000'000}};
    FixtureDetails alpha;
    alpha.name = "阿尔法";
    alpha.genres = {"动作", "冒险"};
    alpha.categories = {"单人"};
    alpha.shortDescription = "第一款。";
    alpha.releaseDate = "2020 年 1 月 1 日";
    alpha.developers = {"Dev A"};
    alpha.publishers = {"Pub A"};
    // Amounts are in hundredths of the currency unit: 4800 and 9600 come back as 48.0 and 96.0 in
    // the stored snapshot.
    alpha.price = FixturePrice{4800, 9600, 50, "CNY"};
    // Gamma has neither a name nor a price, which covers an empty localized name and the
    // zero-price snapshot made for a free game.
    FixtureDetails gamma;
    gamma.genres = {"策略"};
    gamma.isFree = true;
    c.details[10] = alpha;
    c.details[30] = gamma;  // 20 has no store data in this region
    // Kept as the starting point for tests that change the library: they copy it, edit the games
    // and pass the copy to set_config.
    config_ = c;
    steam_ = std::make_unique<SteamTestServer>(c);
    CmdRun saved = run(
        kDay1, {"save_settings",
                std::string(R"({"input":{"steamId":")") + kSteamId + R"(","apiKey":")" + kKey +
                    R"(","theme":"system","valueThreshold":2,"proxyUrl":"","autoEnrich":true}})"});
    ASSERT_EQ(saved.exit, 0) << saved.out;
  }

  // Runs one command to completion with a fixed clock and both service addresses pointing at the
  // test server. State passes between runs through the data directory, so consecutive calls act
  // like separate launches of the program.
  CmdRun run(std::int64_t now, std::vector<std::string> args) {
    std::vector<std::string> all = {
        KELVORA_CMD_PATH,    "--data-dir",       (tmp_ / "data").string(), "--now",
        std::to_string(now), "--steam-api-base", steam_->base_url(),       "--store-base",
        steam_->base_url()};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = spawn_as_user(tmp_.path(), std::move(all));
    CmdRun r;
    if (pid < 0) {
      ADD_FAILURE() << "spawn failed";
      return r;
    }
    int status = 0;
    // The output files are read after the process has ended; reading them sooner could return
    // partial text.
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, so death by a signal is mapped to -1.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(tmp_ / "out");
    r.err = read_file(tmp_ / "err");
    return r;
  }

  std::filesystem::path data_file() const { return tmp_ / "data/kelvora-data.json"; }

  // Decodes the file afresh on each call, so checks see what was saved and not a cached copy. A
  // decoding error is recorded as a test failure and yields an empty store, so size checks should
  // come before indexing.
  PersistedStore on_disk() {
    auto s = decode_store(read_file(data_file()));
    EXPECT_TRUE(s) << (s ? "" : s.error().message);
    return s ? *s : PersistedStore{};
  }

  // Counts store detail requests since the last clear_requests(). The path filter is needed
  // because one server answers both the Web API and the store.
  std::size_t details_requests() {
    auto reqs = steam_->http().requests();
    return static_cast<std::size_t>(
        std::count_if(reqs.begin(), reqs.end(),
                      [](const HttpRequest& r) { return r.path == "/api/appdetails"; }));
  }

  TempDir tmp_;
  FixtureConfig config_;
  std::unique_ptr<SteamTestServer> steam_;
};

// Follows one account through three syncs: a first import, a second on the same UTC day and a
// third on the next day. Each step builds on the file left by the one before, so their order
// matters.
TEST_F(CmdE2E, SyncMergesHistoryPerUtcDayAndPrunesLeftGames) {
  CmdRun first = run(kDay1, {"sync_library"});
  ASSERT_EQ(first.exit, 0) << first.out;
  EXPECT_NE(first.out.find(std::string(R"("lastSyncAt":)") + std::to_string(kDay1)),
            std::string::npos);
  PersistedStore s = on_disk();
  ASSERT_EQ(s.games.size(), 3u);
  EXPECT_EQ(s.games[0], (StoredGame{10, "Alpha", 100, 20, 1'749'000'000, kDay1}));
  EXPECT_EQ(s.games[1], (StoredGame{20, "Beta", 0, 0, 0, kDay1}));  // first of the two entries
  EXPECT_EQ(s.games[2].appId, 30u);
  EXPECT_EQ(s.history.at("10"), (std::vector<HistoryPoint>{{kDay1, 100}}));
  ASSERT_TRUE(s.profile);
  EXPECT_EQ(s.profile->personaName, "玩家甲");
  ASSERT_TRUE(s.sync);
  EXPECT_EQ(s.sync->syncedAt, kDay1);
  EXPECT_EQ(s.sync->gameCount, 4u);  // the service's count, repeat included
  EXPECT_EQ(s.sync->source, "steam-web-api");
  EXPECT_NE(s.settings.apiKey, kKey);  // the key stays protected on disk

  // Gives Gamma metadata, a price and a purchase override before it leaves. Without them the later
  // checks that its entries are gone would pass even if nothing was pruned.
  ASSERT_EQ(run(kDay1, {"enrich_games", R"({"appIds":[10,30]})"}).exit, 0);
  ASSERT_EQ(run(kDay1, {"update_game_details", R"({"appId":30,"purchasePrice":25})"}).exit, 0);

  // Later the same day: Alpha was played, Gamma left the account.
  FixtureConfig c = config_;
  c.games = {{10, "Alpha", 130, 50, 1'750'000'000}, {20, "Beta", 0, std::nullopt, 0}};
  steam_->fixture().set_config(c);
  ASSERT_EQ(run(kDay1 + 3600, {"sync_library"}).exit, 0);
  s = on_disk();
  // A second sync on the same UTC day replaces that day's point: {kDay1, 100} becomes {kDay1 +
  // 3600, 130} and the list keeps one entry.
  EXPECT_EQ(s.history.at("10"), (std::vector<HistoryPoint>{{kDay1 + 3600, 130}}));
  EXPECT_EQ(s.games.size(), 2u);
  EXPECT_FALSE(s.metadata.contains("30"));
  EXPECT_FALSE(s.prices.contains("30"));
  EXPECT_FALSE(s.history.contains("30"));
  EXPECT_TRUE(s.metadata.contains("10"));
  EXPECT_TRUE(s.overrides.contains("30"));  // purchase details outlive the game

  // The next UTC day with unchanged playtime still adds a point; Gamma comes back with
  // its override and a new first-seen time.
  c.games.push_back({30, "Gamma", 50, std::nullopt, 0});
  steam_->fixture().set_config(c);
  ASSERT_EQ(run(kDay2, {"sync_library"}).exit, 0);
  s = on_disk();
  EXPECT_EQ(s.history.at("10"), (std::vector<HistoryPoint>{{kDay1 + 3600, 130}, {kDay2, 130}}));
  // Alpha stayed in the library, so its first-seen time survives both later syncs. Gamma's record
  // was removed, so its return counts as a first sighting at kDay2.
  EXPECT_EQ(s.games[0].firstSeenAt, kDay1);
  EXPECT_EQ(s.games[2].firstSeenAt, kDay2);
  EXPECT_TRUE(s.overrides.contains("30"));
  EXPECT_EQ(s.sync->syncedAt, kDay2);
}

TEST_F(CmdE2E, EmptyLibraryIsPrivateAndChangesNothing) {
  ASSERT_EQ(run(kDay1, {"sync_library"}).exit, 0);
  const std::string before = read_file(data_file());
  FixtureConfig c = config_;
  c.games.clear();
  steam_->fixture().set_config(c);
  // Runs a day later than the first sync, so even an otherwise unchanged save would alter the sync
  // time and show up in the byte comparison below.
  CmdRun r = run(kDay2, {"sync_library"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out,
            "{\"code\":\"PRIVATE_PROFILE\",\"message\":\"Steam "
            "资料或游戏库不可见。请把「我的个人资料」与「游戏详情」设为公开后重试。\"}\n");
  EXPECT_EQ(read_file(data_file()), before);
}

TEST_F(CmdE2E, EnrichReportsEachGameInOrderAndSkipsFreshOnes) {
  ASSERT_EQ(run(kDay1, {"sync_library"}).exit, 0);
  steam_->http().clear_requests();
  // The zero and the repeated 10 are dropped, which leaves 10, 20, 30 and 999 and gives a total of
  // 4. AppID 999 is outside the library: it reports progress as ok but counts as neither updated
  // nor failed.
  CmdRun r = run(kDay1, {"enrich_games", R"({"appIds":[10,20,0,30,999,10]})"});
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(
      r.events(),
      (std::vector<std::string>{
          R"({"event":"enrich-progress","payload":{"done":1,"total":4,"appId":10,"name":"Alpha","ok":true}})",
          R"({"event":"enrich-progress","payload":{"done":2,"total":4,"appId":20,"name":"Beta","ok":false}})",
          R"({"event":"enrich-progress","payload":{"done":3,"total":4,"appId":30,"name":"Gamma","ok":true}})",
          R"({"event":"enrich-progress","payload":{"done":4,"total":4,"appId":999,"name":"AppID 999","ok":true}})"}));
  EXPECT_TRUE(r.out.starts_with(R"({"updated":2,"failed":1,"games":[)")) << r.out.substr(0, 80);
  // Coverage is measured over the library, not the batch: two of three games have metadata, 2 / 3
  // = 0.667.
  EXPECT_TRUE(
      r.out.ends_with("\"coverage\":0.667,\"errors\":[\"Beta: "
                      "商店数据暂时不可用：该游戏在当前区域没有可用的商店数据。\"]}\n"))
      << r.out.substr(r.out.size() - 200);
  EXPECT_EQ(details_requests(), 3u);  // none for the AppID outside the library

  PersistedStore s = on_disk();
  EXPECT_EQ(s.metadata.at("10").genres, (std::vector<std::string>{"动作", "冒险"}));
  EXPECT_EQ(s.metadata.at("10").fetchedAt, kDay1);
  EXPECT_EQ(s.metadata.at("10").localizedName, "阿尔法");
  EXPECT_EQ(s.metadata.at("30").localizedName, "");  // the answer had no name
  EXPECT_EQ(s.prices.at("10"), (PriceSnapshot{48.0, 96.0, 50, "CNY", kDay1}));
  EXPECT_EQ(s.prices.at("30"), (PriceSnapshot{0.0, 0.0, 0, "CNY", kDay1}));  // free
  EXPECT_FALSE(s.metadata.contains("20"));

  // An hour later both fetched games are fresh; Beta is tried again.
  steam_->http().clear_requests();
  CmdRun again = run(kDay1 + 3600, {"enrich_games", R"({"appIds":[10,20,30]})"});
  ASSERT_EQ(again.exit, 0);
  // Beta's earlier failure left no metadata behind, so nothing marks it as fresh and it causes the
  // single request.
  EXPECT_TRUE(again.out.starts_with(R"({"updated":0,"failed":1,)"));
  EXPECT_EQ(details_requests(), 1u);
  // Seven hours later the prices are stale, so both are fetched again.
  steam_->http().clear_requests();
  // The metadata is still recent at this point; the age of the price alone is enough to fetch a
  // game again.
  ASSERT_EQ(run(kDay1 + 7 * 3600, {"enrich_games", R"({"appIds":[10,30]})"}).exit, 0);
  EXPECT_EQ(details_requests(), 2u);
  EXPECT_EQ(on_disk().prices.at("10").fetchedAt, kDay1 + 7 * 3600);
}

TEST_F(CmdE2E, FailedSaveStopsSyncAndEnrichment) {
  ASSERT_EQ(run(kDay1, {"sync_library"}).exit, 0);
  const std::string before = read_file(data_file());
  // A folder under the temporary file's name makes creating that file fail while the real data
  // file stays readable, so it can be compared at the end.
  std::filesystem::create_directories(data_file().string() + ".tmp");

  CmdRun sync = run(kDay2, {"sync_library"});
  EXPECT_EQ(sync.exit, 1);
  EXPECT_TRUE(sync.out.starts_with(
      R"({"code":"IO_ERROR","message":"本地数据读写失败：创建临时数据文件失败: )"))
      << sync.out;

  // Enrichment writes each game to the journal beside the data file first; a journal that
  // points into a folder that does not exist cannot be created.
  std::filesystem::create_symlink("missing-folder/journal",
                                  data_file().parent_path() / "kelvora-data.journal");
  steam_->http().clear_requests();
  CmdRun enrich = run(kDay2, {"enrich_games", R"({"appIds":[10,30]})"});
  EXPECT_EQ(enrich.exit, 1);
  EXPECT_TRUE(enrich.out.starts_with(R"({"code":"IO_ERROR")")) << enrich.out;
  EXPECT_EQ(enrich.err, "");          // no event for the game whose save failed
  // The one request is for AppID 10, whose answer arrived before its save failed; AppID 30 was not
  // reached.
  EXPECT_EQ(details_requests(), 1u);  // and no request after it
  EXPECT_EQ(read_file(data_file()), before);
}

}  // namespace
}  // namespace kelvora::testing
