/*
 * Calls commands by name with their arguments as JSON text and checks the three kinds of outcome:
 * Rejected when the command is unknown or its arguments do not decode, Failed when the handler
 * reports an error, Ok with the answer as JSON. The decoding tests pin the wording of refusals and
 * the treatment of missing, null and extra keys. The locking tests compare the store in memory
 * with the file on disk after failed and concurrent saves. The demo tests check that the demo view
 * leaves both of them untouched. Tests that run commands make their own fixture, so no state
 * passes from one to the next.
 */
#include "commands/router.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fixture.hpp"
#include "lib/json_writer.hpp"

namespace kelvora {
namespace {

using testing::CommandFixture;
using testing::game;
using Kind = CommandOutcome::Kind;

// Lacks proxyUrl, which is required. The accent and the key fields are missing too, but they may
// be left out, so the decoder has to complain about proxyUrl.
constexpr const char* kSettingsWithoutProxy =
    R"({"input":{"steamId":"","theme":"dark","valueThreshold":2,"autoEnrich":true}})";

TEST(RouterDecoding, RefusalsNameTheCommandAndTheKey) {
  // A row uses either text or prefix, and null members are skipped. Prefix rows leave the
  // decoder's own wording free apart from the part in also.
  struct Case {
    const char* command;
    const char* args;
    const char* text;    // exact text, or
    const char* prefix;  // a prefix, with
    const char* also;    // a part the decoder's description must contain
  };
  // Three shapes of message are pinned: a required key that is absent, a key whose value does not
  // fit, and arguments that are broken as a whole, where no key can be named. For a required key,
  // absent and null differ: test_connection without steamId is "missing required key", with a null
  // steamId it is "invalid args". 4294967296 is 2^32, one more than a u32 can hold.
  const Case cases[] = {
      {"save_settings", "{}", "command save_settings missing required key input", nullptr, nullptr},
      {"save_settings", kSettingsWithoutProxy, nullptr,
       "invalid args `input` for command `save_settings`: ", "`proxyUrl`"},
      {"save_settings", R"({"input":null})", nullptr,
       "invalid args `input` for command `save_settings`: ", "null"},
      {"enrich_games", R"({"appIds":[730,-1]})", nullptr,
       "invalid args `appIds` for command `enrich_games`: ", "u32"},
      {"enrich_games", R"({"force":true})", "command enrich_games missing required key appIds",
       nullptr, nullptr},
      {"enrich_games", R"({"appIds":[1],"force":"yes"})", nullptr,
       "invalid args `force` for command `enrich_games`: ", "bool"},
      {"update_game_details", R"({"appId":4294967296})", nullptr,
       "invalid args `appId` for command `update_game_details`: ", "u32"},
      {"update_game_details", R"({"appId":"620"})", nullptr,
       "invalid args `appId` for command `update_game_details`: ", "string"},
      {"update_game_details", R"({"appId":620,"purchasePrice":"12"})", nullptr,
       "invalid args `purchasePrice` for command `update_game_details`: ", "string"},
      {"update_game_details", R"({"purchasePrice":1})",
       "command update_game_details missing required key appId", nullptr, nullptr},
      {"test_connection", R"({"apiKey":null})",
       "command test_connection missing required key steamId", nullptr, nullptr},
      {"test_connection", R"({"steamId":null})", nullptr,
       "invalid args `steamId` for command `test_connection`: ", "null"},
      {"open_external", R"({"kind":1})", nullptr,
       "invalid args `kind` for command `open_external`: ", "string"},
      {"export_csv", R"({"path":"a.csv","contents":"x","path":"b.csv"})", nullptr,
       "invalid args for command `export_csv`: ", "duplicate"},
      {"get_bootstrap", "[]", nullptr, "invalid args for command `get_bootstrap`: ", nullptr},
      {"get_bootstrap", "{", nullptr, "invalid args for command `get_bootstrap`: ", nullptr},
      {"get_bootstrap", R"({"history":"no"})", nullptr,
       "invalid args `history` for command `get_bootstrap`: ", "bool"},
      {"get_bootstrap", R"({"rows":1})", nullptr,
       "invalid args `rows` for command `get_bootstrap`: ", "integer `1`"},
      {"get_history", "{}", "command get_history missing required key appIds", nullptr, nullptr},
      {"get_descriptions", R"({"appIds":"730"})", nullptr,
       "invalid args `appIds` for command `get_descriptions`: ", "string"},
      {"get_history", R"({"appIds":[1,-2]})", nullptr,
       "invalid args `appIds` for command `get_history`: ", "u32"},
      {"drop_everything", "{}", "unknown command `drop_everything`", nullptr, nullptr},
  };
  CommandFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto r = f.call(c.command, c.args);
    ASSERT_EQ(r.kind, Kind::Rejected) << r.json;
    if (c.text) {
      EXPECT_EQ(r.text, c.text);
    }
    if (c.prefix) {
      EXPECT_TRUE(r.text.starts_with(c.prefix)) << r.text;
    }
    if (c.also) {
      EXPECT_NE(r.text.find(c.also), std::string::npos) << r.text;
    }
    // The JSON form is the same text as a string.
    std::string quoted;
    append_json_string(quoted, r.text);
    EXPECT_EQ(r.json, quoted);
  }
  // One fixture serves all rows, so this covers every refused command at once: none of them got as
  // far as writing the store.
  EXPECT_FALSE(std::filesystem::exists(f.data_file()));
}

TEST(RouterDecoding, OptionalArgumentsMayBeMissingOrNull) {
  CommandFixture f;
  // Reaches the handler (which then refuses the empty batch itself).
  auto enrich = f.call("enrich_games", R"({"appIds":[],"force":null})");
  // Failed instead of Rejected shows that the null force was accepted and the handler ran.
  ASSERT_EQ(enrich.kind, Kind::Failed) << enrich.json;
  EXPECT_EQ(enrich.error->code, ErrorCode::InvalidInput);

  // Null counts as absent for the optional keys, and the unknown key extra is ignored.
  auto open =
      f.call("open_external",
             R"({"kind":"apikey","appId":null,"gameName":null,"tiebaForum":null,"extra":[1]})");
  EXPECT_EQ(open.kind, Kind::Ok) << open.json;
  auto open2 = f.call("open_external", R"({"kind":"apikey"})");
  EXPECT_EQ(open2.kind, Kind::Ok) << open2.json;

  auto boot = f.call("get_bootstrap", R"({"unexpected":true})");
  EXPECT_EQ(boot.kind, Kind::Ok);
}

// The window compares the page's first question by these values, whatever order or
// spacing the web view gives its keys.
TEST(RouterDecoding, BootstrapArgumentsReadTheSameInAnyKeyOrder) {
  using Flags = std::optional<bool>;
  struct Case {
    const char* args;
    bool accepted;
    // Three states each: true, false, and empty for a key that is absent or null. Merging empty
    // with false would make {} look like a request that turns the parts off.
    Flags history, descriptions, rows;
  };
  const Case cases[] = {
      {R"({"history":false,"descriptions":false,"rows":true})", true, false, false, true},
      {R"({"rows":true,"descriptions":false,"history":false})", true, false, false, true},
      {R"( { "rows" : true , "history" : false , "descriptions" : false } )", true, false, false,
       true},
      {R"({"rows":true,"history":false,"descriptions":false,"extra":[1]})", true, false, false,
       true},
      {R"({"rows":true,"history":null})", true, {}, {}, true},
      {"{}", true, {}, {}, {}},
      {R"({"rows":"yes"})", false, {}, {}, {}},
      {R"([true])", false, {}, {}, {}},
      {"", false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const std::optional<BootstrapArgs> args = decode_bootstrap_args(c.args);
    ASSERT_EQ(args.has_value(), c.accepted) << c.args;
    // Refused arguments carry no flags to compare; the assertion above has already checked the
    // refusal.
    if (!args) continue;
    EXPECT_EQ(args->history, c.history) << c.args;
    EXPECT_EQ(args->descriptions, c.descriptions) << c.args;
    EXPECT_EQ(args->rows, c.rows) << c.args;
  }
}

// A failed save does not roll back memory: the change stays visible and goes to disk with the next
// save that works.
TEST(RouterLocking, FailedSaveKeepsTheChangeInMemory) {
  CommandFixture f;
  f.seed({game(7, "A"), game(42, "B")});
  const std::string before = testing::read_file(f.data_file());
  // A folder where the temporary file goes makes the save fail, even for root.
  std::filesystem::create_directories(temp_path_for(f.data_file()));

  auto r =
      f.call("save_ranking_filter", R"({"input":{"excludedAppIds":[7],"excludeFreeGames":false}})");
  ASSERT_EQ(r.kind, Kind::Failed);
  EXPECT_EQ(r.error->code, ErrorCode::IoError);
  EXPECT_TRUE(r.error->message().starts_with("本地数据读写失败：创建临时数据文件失败: ")) << r.json;
  // The save stops at the temporary file, before the data file is replaced, so the old contents
  // survive byte for byte.
  EXPECT_EQ(testing::read_file(f.data_file()), before);

  // The view is built from memory, so it shows the filter that the disk does not have yet.
  auto shown = f.call("get_bootstrap");
  EXPECT_NE(shown.json.find(
                R"("excludeFreeGames":false,"excludeNeverPlayed":false,"excludedAppIds":[7])"),
            std::string::npos);

  // The next successful save writes it.
  std::filesystem::remove(temp_path_for(f.data_file()));
  // This command only sets a price, but a save writes the whole store, so the filter left over
  // from the failed save goes out with it.
  auto next = f.call("update_game_details", R"({"appId":42,"purchasePrice":5})");
  ASSERT_EQ(next.kind, Kind::Ok) << next.json;
  EXPECT_EQ(f.on_disk().rankingFilter, (RankingFilter{false, false, {7}}));
}

// Mixes readers and writers on one store. The order of the threads is open, so the test compares
// memory with disk instead of expecting fixed values.
TEST(RouterLocking, ManyCommandsAtOnceAllComplete) {
  CommandFixture f;
  f.seed({game(1, "A"), game(2, "B"), game(3, "C")});
  std::vector<std::thread> threads;
  // Counted by the threads themselves, hence atomic; the total is read after all of them have
  // ended.
  std::atomic<int> ok{0};
  for (int i = 0; i < 24; ++i) {
    // i is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      CommandOutcome r;
      // 24 threads give six of each command. The price updates run with i = 1, 5, 9, 13, 17, 21,
      // which pick games 2, 3, 1, 2, 3, 1: two threads compete for each game, and the price that
      // stays is the one applied last.
      switch (i % 4) {
        case 0:
          r = f.call("get_bootstrap");
          break;
        case 1:
          r = f.call("update_game_details", R"({"appId":)" + std::to_string(i % 3 + 1) +
                                                R"(,"purchasePrice":)" + std::to_string(i) + "}");
          break;
        case 2:
          r = f.call("save_ranking_filter",
                     R"({"input":{"excludedAppIds":[)" + std::to_string(i % 3 + 1) + "]}}");
          break;
        case 3:
          r = f.call("load_demo");
          break;
      }
      if (r.kind == Kind::Ok) ++ok;
    });
  }
  // The threads use f and ok by reference, so they must end before the checks below and before
  // those objects are destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 24);
  // The file on disk is the last state in memory.
  PersistedStore mem = f.snapshot();
  PersistedStore disk = f.on_disk();
  EXPECT_EQ(disk.overrides, mem.overrides);
  EXPECT_EQ(disk.rankingFilter, mem.rankingFilter);
}

TEST(RouterLoadDemo, ShowsTheDemoAndLeavesTheRealStoreAlone) {
  CommandFixture f;
  f.seed({game(7, "Mine")});
  {
    // The lock is confined to this block. get_bootstrap waits for the store, so calling it further
    // down on this same thread with the lock still held would never return.
    StoreLock lock(*f.state);
    // A real key in the store makes the hasApiKey check below meaningful: without one, false would
    // prove nothing.
    lock->settings.apiKey = "0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(save_store(f.state->dataPath, lock.store(), *f.clock, *f.secrets));
  }
  const PersistedStore before = f.snapshot();
  const std::string fileBefore = testing::read_file(f.data_file());

  auto r = f.call("load_demo");
  ASSERT_EQ(r.kind, Kind::Ok) << r.json;
  EXPECT_NE(r.json.find(R"("hasApiKey":false)"), std::string::npos);
  EXPECT_NE(r.json.find(R"("dataPath":"本地演示数据（未写入磁盘）","demoMode":true)"),
            std::string::npos);
  // The size is that of the real file, although the path shown is the demo's. The closing brace
  // ends the number, so a longer number starting with the same digits does not match.
  EXPECT_NE(r.json.find(R"("dataBytes":)" + std::to_string(fileBefore.size()) + "}"),
            std::string::npos);
  EXPECT_EQ(r.json.find(R"("name":"Mine")"), std::string::npos);
  EXPECT_NE(r.json.find(R"("name":"ELDEN RING")"), std::string::npos);

  // Compares the whole store in memory, then the raw bytes of the file, so even a rewrite with a
  // new timestamp would be noticed.
  EXPECT_EQ(f.snapshot(), before);
  EXPECT_EQ(testing::read_file(f.data_file()), fileBefore);
  // Leaving the demo is just asking for the real view again.
  auto real = f.call("get_bootstrap");
  EXPECT_NE(real.json.find(R"("name":"Mine")"), std::string::npos);
  EXPECT_NE(real.json.find(R"("demoMode":false)"), std::string::npos);
}

TEST(RouterLoadDemo, TimesFollowTheClock) {
  CommandFixture f;
  auto a = f.call("load_demo");
  auto b = f.call("load_demo");
  // With the clock standing still, two demo views must be the same text, so nothing in them may
  // come from the system time or from chance.
  EXPECT_EQ(a.json, b.json);
  f.clock->advance(1);
  auto c = f.call("load_demo");
  EXPECT_NE(c.json, a.json);
  // ELDEN RING was last played 36 days before the clock.
  EXPECT_NE(a.json.find(R"("lastPlayed":)" + std::to_string(testing::kNow - 36 * 86400)),
            std::string::npos);
  // One second on the clock moves lastPlayed by one second: times are offsets from the exact clock
  // value, not rounded to days.
  EXPECT_NE(c.json.find(R"("lastPlayed":)" + std::to_string(testing::kNow + 1 - 36 * 86400)),
            std::string::npos);
}

}  // namespace
}  // namespace kelvora
