#include "store/persistence.hpp"

#include <gtest/gtest.h>

#include "persistence_env.hpp"
#include "store/codec.hpp"

namespace kelvora {
namespace {

using testing::Env;
using testing::kNow;
using testing::read_file;
using testing::write_file;

TEST(LoadStore, AbsentFileGivesAFreshStoreAndWritesNothing) {
  Env env;
  auto s = env.load();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, fresh_store(kNow));
  EXPECT_TRUE(env.files().empty());
  EXPECT_EQ(data_file_size(env.data), 0u);
}

TEST(LoadStore, EmptyObjectIsNormalised) {
  Env env;
  write_file(env.data, " \n{}\n ");
  auto s = env.load();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->version, 1u);
  EXPECT_EQ(s->createdAt, kNow);
  EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.json"});
}

TEST(LoadStore, FileEndingOnAPageBoundaryLoads) {
  // The parser reads a little past the end of the text; that must stay inside the buffer.
  for (std::size_t size : {std::size_t{4096}, std::size_t{8192 - 1}, std::size_t{3 * 4096}}) {
    Env env;
    std::string doc = R"({"version": 1, "createdAt": 5})";
    doc.resize(size, ' ');
    write_file(env.data, doc);
    auto s = env.load();
    ASSERT_TRUE(s) << size;
    EXPECT_EQ(s->createdAt, 5) << size;
    EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.json"});
  }
}

TEST(LoadStore, InvalidDocumentsAreMovedAside) {
  const char* docs[] = {
      "",
      "{",
      "{} {}",
      R"({"settings": null})",
      R"({"version": 1.5})",
      R"({"games": [{"appId": 1}]})",
      "\xEF\xBB\xBF{}",  // a byte-order mark is not part of a JSON document
  };
  for (const char* doc : docs) {
    Env env;
    write_file(env.data, doc);
    auto s = env.load();
    ASSERT_TRUE(s) << doc;
    EXPECT_EQ(*s, fresh_store(kNow)) << doc;
    EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.corrupt-20251211-054820.json"})
        << doc;
    EXPECT_EQ(read_file(env.dir / "kelvora-data.corrupt-20251211-054820.json"), doc);
  }
}

TEST(LoadStore, SecondDamagedFileInTheSameSecondReplacesTheFirst) {
  Env env;
  write_file(env.data, "first");
  ASSERT_TRUE(env.load());
  write_file(env.data, "second");
  ASSERT_TRUE(env.load());
  EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.corrupt-20251211-054820.json"});
  EXPECT_EQ(read_file(env.dir / "kelvora-data.corrupt-20251211-054820.json"), "second");
}

TEST(SaveStore, WritesTheFileAndLeavesNoTemporary) {
  Env env;
  PersistedStore s = fresh_store(kNow);
  s.games = {{570, "Dota 2", 10, 0, 0, 0}};
  ASSERT_TRUE(env.save(s));
  EXPECT_EQ(env.files(), std::vector<std::string>{"kelvora-data.json"});
  EXPECT_EQ(s.games[0].firstSeenAt, kNow);  // the caller's store was normalised too
  EXPECT_EQ(read_file(env.data), encode_store(s, ""));
  EXPECT_EQ(data_file_size(env.data), read_file(env.data).size());

  auto back = env.load();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

TEST(SaveStore, LargeLibraryRoundTrips) {
  // Several megabytes: the loader takes its large-buffer path.
  Env env;
  PersistedStore s = fresh_store(kNow);
  for (std::uint32_t i = 1; i <= 400; ++i) {
    s.games.push_back({i, "游戏 " + std::to_string(i), i * 10, i, kNow - i, kNow - 1000});
    auto& points = s.history[app_key(i)];
    for (std::int64_t d = 120; d >= 1; --d) points.push_back({kNow - d * 86400, i});
  }
  ASSERT_TRUE(env.save(s));
  ASSERT_GT(data_file_size(env.data), 3u << 20);
  auto back = env.load();
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
}

TEST(SaveStore, CreatesMissingParentDirectories) {
  Env env;
  const auto deep = env.tmp / "x/y/kelvora-data.json";
  PersistedStore s = fresh_store(kNow);
  ASSERT_TRUE(save_store(deep, s, env.clock, env.secrets));
  EXPECT_TRUE(std::filesystem::exists(deep));

  write_file(env.tmp / "plainfile", "");
  auto r = save_store(env.tmp / "plainfile/sub/kelvora-data.json", s, env.clock, env.secrets);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "创建数据目录失败: Not a directory");
}

TEST(SaveStore, FailedRenameKeepsTheTemporaryFile) {
  Env env;
  // A non-empty directory where the data file should be: the rename cannot replace it.
  std::filesystem::create_directories(env.data / "inside");
  PersistedStore s = fresh_store(kNow);
  auto r = env.save(s);
  ASSERT_FALSE(r);
  // The system's own text follows (Linux: "Is a directory").
  EXPECT_TRUE(r.error().text.starts_with("替换本地数据文件失败: ")) << r.error().text;
  EXPECT_TRUE(std::filesystem::is_regular_file(temp_path_for(env.data)));
}

TEST(ApiKey, NeverInClearOnDiskAndPlainInMemory) {
  Env env;
  const std::string key = "0123456789ABCDEF0123456789ABCDEF";
  PersistedStore s = fresh_store(kNow);
  s.settings.apiKey = key;
  ASSERT_TRUE(env.save(s));
  const std::string onDisk = read_file(env.data);
  EXPECT_EQ(onDisk.find(key), std::string::npos);
  const std::string marker = "\"apiKey\": \"";
  const auto at = onDisk.find(marker) + marker.size();
  EXPECT_TRUE(env.secrets.is_protected(onDisk.substr(at, onDisk.find('"', at) - at)));
  EXPECT_EQ(s.settings.apiKey, key);

  auto back = env.load();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->settings.apiKey, key);
}

TEST(ApiKey, PlainValueIsTakenAsTheKeyAndProtectedOnNextSave) {
  Env env;
  write_file(env.data, R"({"settings": {"steamId": "", "apiKey": " PLAINKEY ", "theme": "system",
                           "valueThreshold": 2, "proxyUrl": "", "autoEnrich": true}})");
  auto s = env.load();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->settings.apiKey, "PLAINKEY");
  ASSERT_TRUE(env.save(*s));
  EXPECT_EQ(read_file(env.data).find("PLAINKEY"), std::string::npos);
  auto again = env.load();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->settings.apiKey, "PLAINKEY");
}

TEST(Persistence, FileNames) {
  EXPECT_EQ(temp_path_for("/d/kelvora-data.json"), "/d/kelvora-data.json.tmp");
  EXPECT_EQ(corrupt_file_name(0), "kelvora-data.corrupt-19700101-000000.json");
  EXPECT_EQ(corrupt_file_name(1'709'251'199), "kelvora-data.corrupt-20240229-235959.json");
}

// The window is drawn in the saved look before a big file is loaded: what the file's start
// says must be what the full load will say, and anything unclear must wait for the load.
TEST(PeekAppearance, ReadsTheSettingsAtTheStartOrGivesUp) {
  const std::string settings =
      R"({"steamId":"1","apiKey":"kv1:x}{\"","theme":"light","accent":"forest",)"
      R"("valueThreshold":2.0,"proxyUrl":"http://p/{[","autoEnrich":true})";
  struct Case {
    std::string head;
    std::optional<SavedAppearance> want;
  };
  const Case cases[] = {
      {"{\"version\": 1, \"settings\": " + settings + ", \"games\": [",
       SavedAppearance{"light", "forest"}},
      {"\n {\"settings\":" + settings + "}", SavedAppearance{"light", "forest"}},
      // Unknown values normalise as the load does.
      {R"({"version":1,"settings":{"steamId":"","apiKey":"","theme":"neon","accent":"gold",)"
       R"("valueThreshold":2,"proxyUrl":"","autoEnrich":false},"games":[])",
       SavedAppearance{"system", "violet"}},
      // Cut inside the settings, members in another order far ahead, not an object, a broken
      // settings object, a settings object missing keys.
      {"{\"version\":1,\"settings\":" + settings.substr(0, 60), std::nullopt},
      {R"({"games":[{"appId":1}],"a":1,"b":2,"c":3,"settings":)" + settings + "}", std::nullopt},
      {"[" + settings + "]", std::nullopt},
      {R"({"version":1,"settings":{"theme":"light",}})", std::nullopt},
      {R"({"version":1,"settings":{"theme":"light","accent":"ink"}})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(peek_appearance(c.head), c.want);
  }
}

TEST(PeekAppearance, AgreesWithTheLoadOfASavedFile) {
  Env env;
  EXPECT_EQ(peek_saved_appearance(env.data), (SavedAppearance{"system", "violet"}));  // first start
  PersistedStore s = fresh_store(kNow);
  s.settings.theme = "dark";
  s.settings.accent = "wine";
  s.settings.proxyUrl = "http://user:pa\"ss@proxy:8080/}";
  for (std::uint32_t id = 1; id <= 3000; ++id) s.games.push_back(StoredGame{id, "G", 0, 0, 0, 0});
  ASSERT_TRUE(env.save(s));
  ASSERT_GT(std::filesystem::file_size(env.data), 64u * 1024u);  // more than the peek reads
  EXPECT_EQ(peek_saved_appearance(env.data), (SavedAppearance{"dark", "wine"}));
  auto loaded = env.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->settings.theme, "dark");
  EXPECT_EQ(loaded->settings.accent, "wine");

  write_file(env.data, "{\"version\":1,");  // a damaged file waits for the load
  EXPECT_EQ(peek_saved_appearance(env.data), std::nullopt);
}

}  // namespace
}  // namespace kelvora
